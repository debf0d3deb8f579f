#!/usr/bin/python3
"""A real SMTP server for the server tests (aiosmtpd).

Listens on a free loopback port and prints "port N" once it accepts connections. Each mail
taken is written to the folder as NNNN.eml (the bytes as received) and NNNN.json (envelope,
sign-in, TLS, and the message as Python's e-mail parser reads it), the .json last and by rename.

  --mode starttls  STARTTLS offered and required before MAIL
  --mode tls       TLS from the first byte (implicit)
  --mode none      plain SMTP
--user/--password require that sign-in (AUTH PLAIN or LOGIN) before MAIL.
"""
import argparse
import asyncio
import email
import email.policy
import email.utils
import json
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def raw_header(raw, name):
    """A header field as it was sent, continuation lines joined by their CRLF."""
    head = raw.split(b"\r\n\r\n", 1)[0]
    fields = head.replace(b"\r\n ", b"\x00 ").replace(b"\r\n\t", b"\x00\t").split(b"\r\n")
    for field in fields:
        key, _, value = field.partition(b":")
        if key.strip().lower() == name:
            return value.strip().replace(b"\x00", b"\r\n").decode("ascii", "replace")
    return ""


class Sink:
    def __init__(self, folder, mode):
        self.folder = folder
        self.mode = mode
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.folder, "%04d" % self.count)
        raw = envelope.original_content
        with open(stem + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        try:
            date_ok = email.utils.parsedate_to_datetime(msg["date"]) is not None
        except (TypeError, ValueError):
            date_ok = False
        login = getattr(session.auth_data, "login", None)
        record = {
            "mailFrom": envelope.mail_from,
            "rcptTos": envelope.rcpt_tos,
            "login": login.decode() if login else "",
            "tls": self.mode == "tls" or session.ssl is not None,
            "from": str(msg["from"]),
            "to": str(msg["to"]),
            "subject": str(msg["subject"]),
            "rawSubject": raw_header(raw, b"subject"),
            "dateOk": date_ok,
            "messageId": str(msg["message-id"] or ""),
            "contentType": msg.get_content_type(),
            "charset": msg.get_content_charset() or "",
            "transferEncoding": str(msg["content-transfer-encoding"] or ""),
            "body": msg.get_content(),
            # Every line break of the message is CRLF.
            "crlf": b"\n" not in raw.replace(b"\r\n", b""),
        }
        with open(stem + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(stem + ".tmp", stem + ".json")
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True)
    p.add_argument("--mode", choices=["starttls", "tls", "none"], default="none")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    a = p.parse_args()

    context = None
    if a.mode != "none":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == a.user.encode() and auth_data.password == a.password.encode())
        # handled=False: aiosmtpd answers 535 itself.
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    sink = Sink(a.folder, a.mode)

    def protocol():
        kwargs = {}
        if a.user:
            # With implicit TLS the whole connection is encrypted; aiosmtpd only knows STARTTLS.
            kwargs = dict(authenticator=authenticate, auth_required=True,
                          auth_require_tls=a.mode == "starttls")
        if a.mode == "starttls":
            kwargs.update(tls_context=context, require_starttls=True)
        return SMTP(sink, hostname="sink.test", **kwargs)

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(
        loop.create_server(protocol, sock=sock, ssl=context if a.mode == "tls" else None))
    print("port %d" % sock.getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
