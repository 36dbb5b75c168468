// The registrar against the sandbox registry: a table of scripts with the tree each leaves
// after registering and after unregistering, and scripts that must be refused whole.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/registry/registrar.h"
#include "tests/platform/com/atl/atl_test_support.h"

namespace {

using kp::testing::DumpKey;

// One row of the table. The preset is registered but not unregistered, so the last dump shows what
// of it survives the script's removal. A dump has one line per key path and one per value, as
// "key|name=type:data", with "@" for the default value.
struct ScriptCase {
    const char* name;
    const char* preset;  // written first (may be empty)
    const char* script;
    const char* registered;    // DumpKey(HKCU, "T") after registering
    const char* unregistered;  // and after unregistering
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }


// The first rows cover the syntax: 'it''s' is stored as it's, d 0x10 as 16 and '100%%' as 100%.
// The others cover ownership. In KeyWithForeignSubkeyStays, K already holds Foreign, so
// unregistering removes Mine but leaves K and T. In DeleteRemovesAtRegistration, Gone disappears
// with its subkey on registering, and unregistering does not bring it back.
const ScriptCase kCases[] = {
    {"NestedKeysAndValues", "",
     "HKCU { T { A = s 'alpha' { val N = d 42 val H = d 0x10 B { val S = s 'it''s' } } } }",
     "T\nT\\A\nT\\A|@=sz:alpha\nT\\A|N=dword:42\nT\\A|H=dword:16\nT\\A\\B\nT\\A\\B|S=sz:it's\n",
     ""},
    {"Replacements", "",
     "HKEY_CURRENT_USER { T { P = s '%MODULE%' { val Q = s '100%%' } } }",
     "T\nT\\P\nT\\P|@=sz:/opt/x/libThing.so\nT\\P|Q=sz:100%\n", ""},
    {"NoRemoveKeepsKeyAndForeignContent", "HKCU { T { Foreign = s 'x' } }",
     "HKCU { noremove T { Mine = s 'm' } }",
     "T\nT\\Foreign\nT\\Foreign|@=sz:x\nT\\Mine\nT\\Mine|@=sz:m\n",
     "T\nT\\Foreign\nT\\Foreign|@=sz:x\n"},
    {"KeyWithForeignSubkeyStays", "HKCU { T { K { Foreign } } }",
     "HKCU { T { K { Mine } } }",
     "T\nT\\K\nT\\K\\Foreign\nT\\K\\Mine\n",
     "T\nT\\K\nT\\K\\Foreign\n"},
    {"ForceRemoveReplacesOldTree", "HKCU { T { F { Old = s 'o' } } }",
     "HKCU { T { ForceRemove F = s 'new' } }",
     "T\nT\\F\nT\\F|@=sz:new\n", ""},
    {"DeleteRemovesAtRegistration", "HKCU { T { Gone { Sub } Stay } }",
     "HKCU { NoRemove T { Delete Gone } }",
     "T\nT\\Stay\n", "T\nT\\Stay\n"},
    {"NamedValuesGoFromKeptKey", "HKCU { T = s 'keep' { val Other = s 'o' } }",
     "HKCU { NoRemove T { val Mine = d 7 } }",
     "T\nT|@=sz:keep\nT|Other=sz:o\nT|Mine=dword:7\n",
     "T\nT|@=sz:keep\nT|Other=sz:o\n"},
    {"QuotedNamesKeepBracesAndBlanks", "",
     "HKCU { T { 'a {b} = c' = s 'v a l' } }",
     "T\nT\\a {b} = c\nT\\a {b} = c|@=sz:v a l\n", ""},
};

class RegistrarScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(RegistrarScript, RegistersAndUnregisters)
{
    const ScriptCase& c = GetParam();
    CRegObject ro;
    // Has to come before the scripts, since the Replacements row expects %MODULE% to turn into
    // this path.
    ASSERT_EQ(S_OK, ro.AddReplacement("MODULE", "/opt/x/libThing.so"));
    if (*c.preset) {
        ASSERT_EQ(S_OK, ro.StringRegister(c.preset));
    }
    ASSERT_EQ(S_OK, ro.StringRegister(c.script));
    EXPECT_EQ(c.registered, DumpKey(HKEY_CURRENT_USER, "T"));
    // Removal is driven by the same script text as registration, so both dumps in a row describe
    // one script.
    ASSERT_EQ(S_OK, ro.StringUnregister(c.script));
    EXPECT_EQ(c.unregistered, DumpKey(HKEY_CURRENT_USER, "T"));
    // Unregistering again finds nothing to remove and is not an error.
    EXPECT_EQ(S_OK, ro.StringUnregister(c.script));
    EXPECT_EQ(c.unregistered, DumpKey(HKEY_CURRENT_USER, "T"));
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RegistrarScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

// Each script is broken somewhere after a valid part: nothing at all may be written.
TEST(RegistrarScriptErrors, FaultyScriptWritesNothing)
{
    // The valid parts matter as much as the faults. In the first script the block with A is
    // complete, so a registrar that wrote while reading would leave T\A behind before it met the
    // missing brace. 0x100000000 is 4294967296, one more than a DWORD holds.
    const char* scripts[] = {
        "HKCU { T { A } } HKCU { T { B }",                // missing '}'
        "HKCU { T { A = s '%NOPE%' } }",                 // unknown replacement
        "HKCU { T { A } } HKXX { T }",                   // unknown root
        "HKCU { T { A { val V s 'x' } } }",              // '=' missing
        "HKCU { T { A { val V = d abc } } }",            // not a number
        "HKCU { T { A { val V = d 0x100000000 } } }",    // beyond 32 bits
        "HKCU { T { A = s 'open } }",                    // unterminated text
        "HKCU { T { A = x 'y' } }",                      // unknown type
        "HKCU { T { A } val V = s 'x' }",                // value outside a key
    };
    // One registrar takes all the scripts in turn, so a refused script must not affect how the
    // next is judged.
    CRegObject ro;
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_EQ(DISP_E_EXCEPTION, ro.StringRegister(script));
        // An existing T would give at least the line "T", so an empty dump means that not even the
        // outer key was created.
        EXPECT_EQ("", DumpKey(HKEY_CURRENT_USER, "T"));
    }
    // A null script is a bad argument and has its own code, apart from the DISP_E_EXCEPTION of a
    // faulty text.
    EXPECT_EQ(E_INVALIDARG, ro.StringRegister(nullptr));
}

// Nothing is registered here: the ProgID is read from the script's text. %MODULE% has no
// replacement either, and the lookup must succeed all the same.
TEST(RegistrarScriptProgId, FoundUnderTheClassKey)
{
    const char* script = R"(HKCR { NoRemove CLSID { ForceRemove {6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E10} = s 'X'
        { ProgID = s 'Kp.Thing.1' InprocServer32 = s '%MODULE%' } } })";
    std::string progId;
    // The id is given in lower case while the script has it in upper case, so the match must not
    // depend on case.
    EXPECT_TRUE(kp::registry::ScriptProgId(script, kp::guid::Make("{6b0b6c1e-3d2a-4c55-9e61-0a1b2c3d4e10}"), progId));
    EXPECT_EQ("Kp.Thing.1", progId);
    // Differs from the script's class only in the last digit, 1 for 0, so the ProgID of another
    // class must not be returned.
    EXPECT_FALSE(kp::registry::ScriptProgId(script, kp::guid::Make("{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E11}"), progId));
}

}  // namespace
