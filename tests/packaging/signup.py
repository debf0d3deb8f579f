#!/usr/bin/env python3
"""Signs a new user up with an installed quillo-server the way the app does: a guest session of a
fresh device account, the e-mail code read from the service's outbox, then auth_signup.

usage: signup.py BASE_URL SERVER_KEY OUTBOX_DIR USER_ID EMAIL PASSWORD"""
import base64
import json
import pathlib
import re
import sys
import time
import urllib.request
import uuid


def call(base, path, body, auth):
    request = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"Authorization": auth, "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=15) as answer:
        return json.load(answer)


def rpc(base, token, name, payload):
    # The RPC body is the payload as a JSON string.
    return call(base, "/v2/rpc/" + name, json.dumps(payload), "Bearer " + token)


def code_from(outbox, email):
    for _ in range(50):
        for mail in sorted(pathlib.Path(outbox).glob("*.eml"), reverse=True):
            text = mail.read_text(encoding="utf-8")
            if text.startswith("To: " + email + "\n"):
                found = re.search(r"\b(\d{6})\b", text.split("\n\n", 1)[1])
                if found:
                    return found.group(1)
        time.sleep(0.1)
    sys.exit("no code in the outbox for " + email)


def main():
    base, key, outbox, kel_id, email, password = sys.argv[1:7]
    basic = "Basic " + base64.b64encode((key + ":").encode()).decode()
    guest = call(base, "/v2/account/authenticate/device?create=true",
                 {"id": "vantor-" + uuid.uuid4().hex}, basic)["token"]
    rpc(base, guest, "auth_send_code", {"email": email, "purpose": "signup"})
    code = code_from(outbox, email)
    rpc(base, guest, "auth_check_code", {"email": email, "purpose": "signup", "code": code})
    rpc(base, guest, "auth_signup", {
        "email": email, "code": code, "password": password, "kelId": kel_id, "nickname": "패키지",
        "birth": "2001-03-09", "country": "KR", "avatar": "B03", "bubble": "#2E9A5A", "referrer": "",
        "agree": True})


if __name__ == "__main__":
    main()
