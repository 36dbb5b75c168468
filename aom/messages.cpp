/*
 * Holds what is said about each message id, in two tables. kMessages gives the HRESULT and the
 * short description that ReportDriverError puts into the error information; the module's message
 * table gives the English and Japanese event-log texts, which the event viewer fills in. The two
 * are joined by nothing but the id, so a new message needs an entry in both. Texts with %3 expect
 * the caller to pass an insert; those for the range, VARIANT type, voltage and missing driver do
 * without one.
 */
#include "aom/messages.h"

#include "platform/module/resource_tables.h"

namespace fotelyn {

namespace {

// One row per id of the Message enum; for example MSG_NO_DEVICE, 0x80000006, is published as
// 0x80041101. WFM start and stop have no named HRESULT, so theirs are written out, between
// FOTELYN_E_WFMCREATE (0x80049104) and FOTELYN_E_NODRIVER (0x80049107). The descriptions go out as
// they stand, without inserts, and so contain no placeholders.
constexpr MessageInfo kMessages[] = {
    {MSG_NO_DEVICE, FOTELYN_E_NODEVICE, "The specified device does not exist."},
    {MSG_NO_CHANNEL, FOTELYN_E_NOCHANNEL, "The specified channel does not exist."},
    {MSG_RANGE, FOTELYN_E_RANGE, "Range over of the argument to a function."},
    {MSG_VARIANT_TYPE, FOTELYN_E_VARIANTTYPE, "The type of a VARIANT argument is not in agreement."},
    {MSG_NO_FILE, FOTELYN_E_NOFILE, "The specified file does not exist."},
    {MSG_FILE_FORMAT, FOTELYN_E_FILEFORMAT, "The format of the specified file is not correct."},
    {MSG_WFM_SET, FOTELYN_E_WFMSET, "WFM set error."},
    {MSG_DRIVER_VERSION, FOTELYN_E_DRIVERVERSION, "The version of this NI-DAQmx driver cannot be supported."},
    {MSG_NO_CONTROL_DATA, FOTELYN_E_NOCONTROLDATA,
     "The device control data of a specification channel is not set up."},
    {MSG_VOLTAGE, FOTELYN_E_VOLTAGE, "The specified voltage was not able to be set up."},
    {MSG_WFM_CREATE, FOTELYN_E_WFMCREATE, "WFM creation error."},
    {MSG_WFM_START, HRESULT(0x80049105u), "WFM start error."},
    {MSG_WFM_STOP, HRESULT(0x80049106u), "WFM stop error."},
    {MSG_NO_DRIVER, FOTELYN_E_NODRIVER, "TheNI-DAQmx driver was not installed."},
    {MSG_DRIVER_ERROR, FOTELYN_E_DRIVERERROR, "The error occurred with the NI-DAQmx driver."},
};

}  // namespace

// The first matching row wins, so an id must not be listed twice. The row returned is a constant
// of the module: callers do not free it.
const MessageInfo* FindMessage(DWORD id)
{
    for (const MessageInfo& m : kMessages) {
        if (m.id == id) return &m;
    }
    // ReportDriverError turns this null into E_FAIL with an empty description.
    return nullptr;
}

}  // namespace fotelyn

// Event-log texts: %1 the method name, %2 the HRESULT text, %3 the insert.
KP_MESSAGE_TABLE(
    {0x80000006u, "The specified device %3 does not exist.\r\nmethod[%1]:code[%2]\r\n",
     "指定されたデバイス%3が存在しません。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0x80000007u, "The specified channel %3 does not exist.\r\nmethod[%1]:code[%2]\r\n",
     "指定されたチャンネル%3が存在しません。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0x80000008u, "Range over of the argument to a function.\r\nmethod[%1]:code[%2]\r\n",
     "設定された関数への引数の範囲が越えています。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0x80000009u, "The type of a VARIANT argument is not in agreement.\r\nmethod[%1]:code[%2]\r\n",
     "VARIANT引数の型が一致しません。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0x8000000Au, "The specified file(%3) does not exist. \r\nmethod[%1]:code[%2]\r\n",
     "指定されたファイル(%3)が存在しません。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0x8000000Bu, "The format of the specified file(%3) is not correct.\r\nmethod[%1]:code[%2]\r\n",
     "指定されたファイル(%3)のフォーマットが正しくありません。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0x8000000Cu, "WFM of channel %3 set error.\r\nmethod[%1]:code[%2]\r\n",
     "チャンネル%3のWFMは実行中のため設定出来ませんでした。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC0000000u, "The version of this NI-DAQmx driver Ver.%3 cannot be supported.\r\nmethod[%1]:code[%2]\r\n",
     "NI-DAQmxドライバ Ver.%3は未対応です。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC0000001u, "The device control data of a specification channel %3 is not set up.\r\nmethod[%1]:code[%2]\r\n",
     "指定チャンネル%3のデバイス制御データが設定されていません。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC0000002u, "The specified voltage was not able to be set up.\r\nmethod[%1]:code[%2]\r\n",
     "指定された電圧が設定できませんでした。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC0000003u, "WFM of channel %3 creation error.\r\nmethod[%1]:code[%2]\r\n",
     "チャンネル%3のWFMが作成出来ませんでした。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC0000004u, "WFM of channel %3 start error.\r\nmethod[%1]:code[%2]\r\n",
     "チャンネル%3WFMが開始出来ませんでした。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC0000005u, "WFM of channel %3 stop error.\r\nmethod[%1]:code[%2]\r\n",
     "チャンネル%3WFMが停止出来ませんでした。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC000000Du, "TheNI-DAQmx driver was not installed.\r\nmethod[%1]:code[%2]\r\n",
     "NI-DAQmxドライバがインストールされていません。\r\nメソッド[%1]：コード[%2]\r\n"},
    {0xC000000Eu, "The error occurred with the NI-DAQmx driver.Message:[%3]\r\nmethod[%1]:code[%2]\r\n",
     "Ni-DAQmxドライバのエラーが発生しました。Message:[%3]\r\nメソッド[%1]：コード[%2]\r\n"});
