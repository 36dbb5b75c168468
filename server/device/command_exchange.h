// How one "encode, send, count, read the reply" of the device goes: each command path names
// its tags, its re-send, where the reply goes and the steps it runs between the exchange's own.
#pragma once

#include <string>

#include "framework/errors/error_codes.h"
#include "platform/base/types.h"

namespace qxs {

// Which encoder results keep a command from going out.
enum class EncodeRefusal {
    AnyFault,         // everything but a whole encoding
    PayloadOverflow,  // only a text the payload cannot hold; an empty one goes out as a bare header
};

// A command path's own steps, at their moments in the exchange.
class ExchangeSteps {
public:
    // The encoder refused the text: nothing was sent.
    virtual void Refused() {}
    virtual void BeforeSend() {}
    virtual void NotSent() {}
    // Right after the send; true ends the exchange with *hr: the command is neither counted nor read.
    virtual bool AfterSend(HRESULT*) { return false; }
    // After the count; true ends the exchange with *hr: no reply is read.
    virtual bool AfterCount(HRESULT*) { return false; }

protected:
    ~ExchangeSteps() = default;
};

struct CommandExchange {
    const char* readTag = "";         // the reply reader's log tag
    int resend = 1;                   // re-send once when the reply deadline passes
    const char* sendTag = nullptr;    // the "SEND[...]" and packet lines' tag; none when null
    bool sendLineFirst = false;       // the "SEND[...]" line before the encoding, not after it
    EncodeRefusal refusal = EncodeRefusal::AnyFault;
    HRESULT refusedCode = Internal(QXS_ERROR_INVALIDARG);
    std::string* reply = nullptr;     // the decoded reply, when the read succeeds
    ExchangeSteps* steps = nullptr;
};

}  // namespace qxs
