// The device's walks over its features, in the order its services gave them.
#include "server/device/kavro_qx_device.h"

namespace qxs {

// Goes through the list from front to back, so a feature may count on the earlier ones having
// handled the open already.
void CKavroQxDevice::FeaturesOnOpen()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnOpen();
}

// Uses the same order as the open, not the reverse: a feature near the front closes first, while
// later ones have yet to hear of it.
void CKavroQxDevice::FeaturesOnClose()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnClose();
}

// Both strings go by reference, so a feature that answers false may still have rewritten them for
// the next one. The first true stops the walk, and the features behind it do not see the command
// at this stage.
bool CKavroQxDevice::FeaturesTakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeCommand(stage, command, argument, hr)) return true;
    return false;
}

// Nothing comes back from the features here, so none of them can hold the command up at this
// point.
void CKavroQxDevice::FeaturesBeforeSend(const std::string& command)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->BeforeSend(command);
}

void CKavroQxDevice::FeaturesNotSent(const std::string& command)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->NotSent(command);
}

// Stops at the first feature that answers true; those after it miss this moment. On false, *hr
// says nothing the caller should use unless it set it beforehand.
bool CKavroQxDevice::FeaturesAfterSend(const std::string& command, HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->AfterSend(command, hr)) return true;
    return false;
}

// Has no early exit, unlike the walk after the send, so each feature can keep its own count in
// step.
void CKavroQxDevice::FeaturesAfterCount(const std::string& command)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->AfterCount(command);
}

// Both texts are const, so each feature gets the same command and argument, whatever the ones
// before it did.
void CKavroQxDevice::FeaturesAfterSucceeded(const std::string& command, const std::string& argument)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        feature->AfterSucceeded(command, argument);
}

// One true is enough to claim the read, so a feature's place in the list decides who wins when two
// would take it.
bool CKavroQxDevice::FeaturesTakeReplyRead(HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeReplyRead(hr)) return true;
    return false;
}

// The packet is shared and const: a feature that needs it after the call has to copy what it
// wants.
void CKavroQxDevice::FeaturesOnReplyRead(const Packet& reply)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnReplyRead(reply);
}

void CKavroQxDevice::FeaturesOnNotification(const Packet& reply, const char* tag)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnNotification(reply, tag);
}

void CKavroQxDevice::FeaturesAfterWaitRead()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->AfterWaitRead();
}

// Hands the same start time to each feature, so durations they work out from it share one origin.
void CKavroQxDevice::FeaturesAfterFinalReply(const Packet& command, DWORD readStart)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        feature->AfterFinalReply(command, readStart);
}

void CKavroQxDevice::FeaturesOnStatusPage(const BYTE* page)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnStatusPage(page);
}

bool CKavroQxDevice::FeaturesDoDeferredWork(WPARAM work)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->DoDeferredWork(work)) return true;
    return false;
}

// The value goes in by copy, so a feature that declines cannot change it for the next. False means
// nobody took the setting.
bool CKavroQxDevice::FeaturesTakeLongSetting(const std::string& command, LONG value, HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeLongSetting(command, value, hr)) return true;
    return false;
}

// When no feature answers, the result is false and *value is whatever it held before, unless a
// declining feature wrote to it. Callers should therefore set it first.
bool CKavroQxDevice::FeaturesAnswerLongRead(const std::string& command, LONG* value)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->AnswerLongRead(command, value)) return true;
    return false;
}

bool CKavroQxDevice::FeaturesReportRunState(int* state)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->ReportRunState(state)) return true;
    return false;
}

void CKavroQxDevice::FeaturesOnOverlappedOff()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnOverlappedOff();
}

// A page taken here is not given to OnStatusPage, so the first taker decides for the features
// behind it as well.
bool CKavroQxDevice::FeaturesTakeStatusPage(const BYTE* page)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeStatusPage(page)) return true;
    return false;
}

void CKavroQxDevice::FeaturesOnStoredPage(const BYTE* page)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnStoredPage(page);
}

// Each feature hears of the refusal with the same two codes; there is no result by which one could
// claim it.
void CKavroQxDevice::FeaturesOnRefusal(BYTE deviceCode, WORD error)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnRefusal(deviceCode, error);
}

void CKavroQxDevice::FeaturesOnDeviceEnding()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnDeviceEnding();
}

// An "or" over the features: one holder makes the answer true, and the rest are not asked.
bool CKavroQxDevice::FeatureHoldsZ()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->HoldsZ()) return true;
    return false;
}

// The reply may come in with a starting text and is passed by reference, so a feature should leave
// it alone when it declines; the next one would otherwise start from the changed text.
bool CKavroQxDevice::FeaturesTakeRead(const std::string& command, std::string& reply, HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeRead(command, reply, hr)) return true;
    return false;
}

bool CKavroQxDevice::FeaturesTakePoll(HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakePoll(hr)) return true;
    return false;
}

void CKavroQxDevice::FeaturesOnRelease()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnRelease();
}

// Zero means carry on. The first other value ends the walk and is returned: with results 0, 3, 0
// the caller gets 3 and the third feature is not called.
int CKavroQxDevice::FeaturesUpdateCachedParams()
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (const int r = feature->UpdateCachedParams()) return r;
    return 0;
}

// There is no result code here, so a taker can only say that it answered, with the text in *reply.
bool CKavroQxDevice::FeaturesTakeLocalRead(BSTR command, BSTR* reply)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeLocalRead(command, reply)) return true;
    return false;
}

// The text is changed in place from one feature to the next, so each sees what the earlier ones
// left and the list order can alter the final reply.
void CKavroQxDevice::FeaturesOnReadReply(const std::string& command, std::string& text)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnReadReply(command, text);
}

void CKavroQxDevice::FeaturesOnCacheDropped(const std::string& command)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnCacheDropped(command);
}

// Carries a result code beside the reply, so a feature can claim the read and still report that it
// failed.
bool CKavroQxDevice::FeaturesTakeDedicatedRead(BSTR command, BSTR* reply, HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->TakeDedicatedRead(command, reply, hr)) return true;
    return false;
}

// The wait is passed by copy, while value, status and hr are filled by the feature that answers.
// On false the caller must not take them as an answer.
bool CKavroQxDevice::FeaturesAnswerWaitForLyra(LONG waitMs, LONG* value, LONG* status, HRESULT* hr)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
        if (feature->AnswerWaitForLyra(waitMs, value, status, hr)) return true;
    return false;
}

// Each feature gets the page in turn, and none can keep it from the others.
void CKavroQxDevice::FeaturesOnFirstStatusPage(const BYTE* page)
{
    for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features) feature->OnFirstStatusPage(page);
}

}  // namespace qxs
