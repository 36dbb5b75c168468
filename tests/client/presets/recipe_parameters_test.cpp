// The presets object's five recipe parameters: their objects, starting values and limits, the
// raw setters that store any number and fire value changed, and the read-only run flags.
#include <gtest/gtest.h>

#include "idl/KolParam2.h"
#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

using Getter = HRESULT (CPresets::*)(VARIANT*);

struct ParameterCase {
    const char* name;
    Getter get;
    LONG dispid;  // the property's; its raw property is the next one
    bool readOnly;
    LONG initial;
};

// The rows must keep the order of the members array in the first test, which is matched to them by
// index.
const ParameterCase kParameters[] = {
    {"Status", &CPresets::get_Status, 220, false, 0},
    {"ZSeriesMaxSteps", &CPresets::get_ZSeriesMaxSteps, 222, false, 0},
    {"MaxChannels", &CPresets::get_MaxChannels, 224, false, 0},
    {"IsResumeEnabled", &CPresets::get_IsResumeEnabled, 226, true, -1},
    {"IsRunRecipe", &CPresets::get_IsRunRecipe, 228, true, -1},
};

// Returns null when the property holds no object, so callers that cannot rely on it must check.
// QueryInterface adds a reference that the returned pointer owns, while the variant releases its
// own on leaving.
CComPtr<IKolParameter> Parameter(CPresets& presets, Getter get)
{
    CComVariant v;
    EXPECT_EQ(S_OK, (presets.*get)(&v));
    EXPECT_EQ(VT_DISPATCH, v.vt);
    CComPtr<IKolParameter> parameter;
    if (v.vt == VT_DISPATCH) v.pdispVal->QueryInterface(IID_IKolParameter, reinterpret_cast<void**>(&parameter));
    return parameter;
}

// Reads the number straight from the member and not through the COM property. The type is checked
// first because lVal means something only for VT_I4.
LONG ValueOf(CKolParamImpl& member)
{
    CComVariant v = member.StoredValue();
    EXPECT_EQ(VT_I4, v.vt);
    return v.lVal;
}

TEST_F(PresetsTest, RecipeParametersStartUnknownOrZeroWithTheirDispids)
{
    CKolParamImpl* members[] = {&presets->m_Status, &presets->m_ZSeriesMaxSteps, &presets->m_MaxChannels,
                                &presets->m_IsResumeEnabled, &presets->m_IsRunRecipe};
    for (int i = 0; i < 5; ++i) {
        const ParameterCase& c = kParameters[i];
        SCOPED_TRACE(c.name);
        CComPtr<IKolParameter> parameter = Parameter(*presets, c.get);
        ASSERT_TRUE(parameter);
        CComBSTR name;
        EXPECT_EQ(S_OK, parameter->get_Name(&name));
        EXPECT_EQ(c.name, Utf8(name));
        LONG dispid = 0;
        EXPECT_EQ(S_OK, parameter->get_PropertyDispId(&dispid));
        EXPECT_EQ(c.dispid, dispid);
        VARIANT_BOOL readOnly = VARIANT_FALSE;
        EXPECT_EQ(S_OK, parameter->get_IsReadOnly(&readOnly));
        EXPECT_EQ(c.readOnly, readOnly != VARIANT_FALSE);
        // The two run flags start at -1, the unknown state, and not at 0, which would mean false.
        EXPECT_EQ(c.initial, ValueOf(*members[i]));
    }
    CComVariant upper;
    EXPECT_EQ(S_OK, Parameter(*presets, &CPresets::get_Status)->get_UpperBound(&upper));
    // The bound may arrive as another variant type, so it is converted in place before lVal is
    // read.
    EXPECT_EQ(S_OK, upper.ChangeType(VT_I4));
    EXPECT_EQ(99999999, upper.lVal);
    EXPECT_EQ(S_OK, Parameter(*presets, &CPresets::get_MaxChannels)->get_UpperBound(&upper));
    EXPECT_EQ(S_OK, upper.ChangeType(VT_I4));
    EXPECT_EQ(99999, upper.lVal);
}

TEST_F(PresetsTest, RawSettersStoreAnyNumberAndFireWhileTheFlagsRefuseWrites)
{
    CComVariant status;
    ASSERT_EQ(S_OK, presets->get_Status(&status));
    // Watching starts before the first write, so the single event counted below comes from
    // put__Status.
    ASSERT_EQ(S_OK, events.Watch(status));
    // No range check on the raw path: a status past the upper bound is kept.
    EXPECT_EQ(S_OK, presets->put__Status(123456789));
    EXPECT_EQ(123456789, ValueOf(presets->m_Status));
    EXPECT_EQ(1, events.valueEvents.load());
    // The value setter checks against the range.
    EXPECT_EQ(S_OK, presets->put_Status(CComVariant(LONG(42))));
    EXPECT_EQ(42, ValueOf(presets->m_Status));

    // The read-only mark binds the value setter, not the raw one, which is how a run flag can be
    // changed at all here.
    EXPECT_EQ(S_OK, presets->put__IsRunRecipe(StatusTrue));
    EXPECT_EQ(1, ValueOf(presets->m_IsRunRecipe));
    EXPECT_NE(S_OK, presets->put_IsRunRecipe(CComVariant(LONG(0))));
    // A refused write must leave the earlier 1 standing, so the test tries to write a different
    // number, 0.
    EXPECT_EQ(1, ValueOf(presets->m_IsRunRecipe));
    EXPECT_NE(S_OK, presets->put_IsResumeEnabled(CComVariant(LONG(1))));
    // The flag was never set through its raw setter, so it must still hold its starting value
    // after the refusal.
    EXPECT_EQ(-1, ValueOf(presets->m_IsResumeEnabled));
}

}  // namespace
}  // namespace kp::testing
