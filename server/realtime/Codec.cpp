/*
 * Converts between socket frames and Envelope messages, in binary or JSON. decode() separates
 * frames that do not parse from those that parse but hold no known message, because the connection
 * closes on the first and only answers the second with an error.
 */
#include "realtime/Codec.h"

#include <google/protobuf/util/json_util.h>

namespace quillo::server::codec {

using nakama::realtime::Envelope;

DecodeResult decode(const QByteArray &frame, Format format, Envelope &out)
{
    if (format == Format::Protobuf) {
        if (!out.ParseFromArray(frame.constData(), int(frame.size())))
            return DecodeResult::Malformed;
    } else {
        google::protobuf::util::JsonParseOptions options;
        // An unknown JSON field makes the parse fail, giving Malformed. In binary, unknown fields
        // parse without error, so such a frame can end up as Unrecognized.
        options.ignore_unknown_fields = false;
        const auto status = google::protobuf::util::JsonStringToMessage(
            std::string(frame.constData(), size_t(frame.size())), &out, options);
        if (!status.ok())
            return DecodeResult::Malformed;
    }
    // Fields this server does not know leave no message set: the request is not understood.
    if (out.message_case() == Envelope::MESSAGE_NOT_SET)
        return DecodeResult::Unrecognized;
    return DecodeResult::Ok;
}

QByteArray encode(const Envelope &envelope, Format format)
{
    std::string bytes;
    if (format == Format::Protobuf) {
        envelope.SerializeToString(&bytes);
    } else {
        google::protobuf::util::JsonPrintOptions options;
        // Keeps names such as status_presence_event; the default would print statusPresenceEvent.
        options.preserve_proto_field_names = true;
        (void)google::protobuf::util::MessageToJsonString(envelope, &bytes, options);
    }
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace quillo::server::codec
