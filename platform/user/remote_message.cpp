/*
 * Converts window messages and their replies to and from the byte form used between processes. Put
 * writes the integers and Reader takes them back in the same order, so a change to an encoder
 * needs the same change in its decoder. The decoders accept a payload only when its fields use it
 * up exactly.
 */
#include "platform/user/remote_message.h"

#include "platform/user/messages.h"

namespace kp::user {

namespace {

// Writes the low byte first: 0x1234 in two bytes becomes 0x34, 0x12. Bits above the given width
// are dropped.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}
    bool Get(uint64_t& value, int bytes)
    {
        // pos_ never passes the size, so the subtraction cannot wrap. A read that fails leaves the
        // position and the output untouched.
        if (in_.size() - pos_ < size_t(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= uint64_t(in_[pos_ + size_t(i)]) << (8 * i);
        pos_ += size_t(bytes);
        return true;
    }
    bool Text(std::string& out, size_t length)
    {
        if (in_.size() - pos_ < length) return false;
        out.assign(reinterpret_cast<const char*>(in_.data() + pos_), length);
        pos_ += length;
        return true;
    }
    bool AtEnd() const { return pos_ == in_.size(); }

private:
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

}  // namespace

bool CrossesProcesses(UINT message)
{
    // Application messages pass on their number alone; their parameters are carried as plain
    // values.
    if (message >= WM_USER) return true;
    return message == WM_SETTEXT || message == WM_GETTEXTLENGTH || message == WM_CLOSE;
}

std::vector<uint8_t> EncodeRemoteMessage(const RemoteMessage& m)
{
    std::vector<uint8_t> out;
    // The fixed fields take 4 + 4 + 8 + 4 + 1 = 21 bytes and a number 8 more. A text needs only 4
    // plus its length, so this is enough for each kind.
    out.reserve(29 + m.text.size());
    Put(out, m.hwnd, 4);
    Put(out, m.message, 4);
    Put(out, m.wParam, 8);
    Put(out, m.flags, 4);
    Put(out, m.kind, 1);
    if (m.kind == RemoteMessage::kNumber) {
        Put(out, m.lParam, 8);
    } else if (m.kind == RemoteMessage::kText) {
        Put(out, m.text.size(), 4);
        out.insert(out.end(), m.text.begin(), m.text.end());
    }
    return out;
}

// On false, m may already be partly overwritten.
bool DecodeRemoteMessage(std::span<const uint8_t> payload, RemoteMessage& m)
{
    Reader r(payload);
    uint64_t hwnd, message, flags, kind;
    if (!r.Get(hwnd, 4) || !r.Get(message, 4) || !r.Get(m.wParam, 8) || !r.Get(flags, 4) || !r.Get(kind, 1))
        return false;
    m.hwnd = uint32_t(hwnd);
    m.message = uint32_t(message);
    m.flags = uint32_t(flags);
    m.lParam = 0;
    m.text.clear();
    switch (kind) {
    case RemoteMessage::kNumber:
        if (!r.Get(m.lParam, 8)) return false;
        break;
    case RemoteMessage::kText: {
        uint64_t length;
        // The length is checked against the bound before any text is copied; 65536 bytes still
        // pass.
        if (!r.Get(length, 4) || length > kMaxRemoteText || !r.Text(m.text, size_t(length))) return false;
        break;
    }
    case RemoteMessage::kNullText: break;
    default: return false;
    }
    m.kind = RemoteMessage::Kind(kind);
    // WM_SETTEXT must come as text or null text, and every other message as a number. WM_CLOSE
    // with a text gives true != false and is refused.
    if ((m.kind != RemoteMessage::kNumber) != (m.message == WM_SETTEXT)) return false;
    return r.AtEnd();
}

std::vector<uint8_t> EncodeRemoteReply(const RemoteReply& r)
{
    std::vector<uint8_t> out;
    // The cast keeps the bits, so a result of -1 travels as eight 0xFF bytes and is -1 again after
    // decoding.
    Put(out, uint64_t(r.result), 8);
    Put(out, r.lastError, 4);
    return out;
}

bool DecodeRemoteReply(std::span<const uint8_t> payload, RemoteReply& r)
{
    Reader in(payload);
    uint64_t result, error;
    // Unlike the message decoder, this one leaves r unchanged on failure.
    if (!in.Get(result, 8) || !in.Get(error, 4) || !in.AtEnd()) return false;
    r.result = int64_t(result);
    r.lastError = uint32_t(error);
    return true;
}

}  // namespace kp::user
