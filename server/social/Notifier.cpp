/*
 * Creates a notification under one fresh id and timestamp, used for both the stored row and the
 * pushed envelope, so the two copies match. One that is not persistent exists only as the push.
 */
#include "social/Notifier.h"

#include "core/Ids.h"
#include "core/Time.h"
#include "realtime/Hub.h"
#include "store/Database.h"

namespace quillo::server {

void Notifier::notify(const QString &userId, int code, const QString &subject, const QString &content,
                      const QString &senderId, bool persistent)
{
    const QString id = ids::newUuid();
    const qint64 now = timeutil::nowMs();
    // A failed insert throws, so nothing is pushed that could not be stored.
    if (persistent)
        m_db.exec(QStringLiteral("INSERT INTO notifications (id, user_id, subject, content, code, sender_id, "
                                 "create_time) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {id, userId, subject, content, code, senderId, now});
    nakama::realtime::Envelope e;
    auto *n = e.mutable_notifications()->add_notifications();
    n->set_id(id.toStdString());
    n->set_subject(subject.toStdString());
    n->set_content(content.toStdString());
    n->set_code(code);
    n->set_sender_id(senderId.toStdString());
    // Splits milliseconds into protobuf's two fields: 1700000001234 becomes 1700000001 seconds and
    // 234000000 nanoseconds.
    n->mutable_create_time()->set_seconds(now / 1000);
    n->mutable_create_time()->set_nanos(int(now % 1000) * 1000000);
    n->set_persistent(persistent);
    m_hub.sendToUser(userId, e);
}

void Notifier::forgetSentBy(const QString &senderId)
{
    m_db.exec(QStringLiteral("DELETE FROM notifications WHERE sender_id = ?"), {senderId});
}

} // namespace quillo::server
