// The registrar: applies registry scripts, the text form in which modules describe their
// classes, AppIDs and ProgIDs.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {…} = s 'Thing Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'
//               }
//           }
//       }
//   }
//
// Register creates every key and value the script names (ForceRemove first removes the key's
// old tree, Delete removes the key). Unregister removes the named values and the keys the
// script owns, depth first; a NoRemove key stays (its children are still processed), a
// ForceRemove key goes with its whole tree, and a key that still holds subkeys the script
// does not name stays. The whole script is parsed before anything is written: a faulty script
// gives DISP_E_EXCEPTION, a debug line naming the fault, and no change.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/guid.h"

class KP_API CRegObject {
public:
    // %key% in the script becomes `item`. Keys compare without regard to case; a later
    // replacement of the same key wins.
    HRESULT AddReplacement(const char* key, const char* item);
    HRESULT ClearReplacements();
    HRESULT StringRegister(const char* script);
    HRESULT StringUnregister(const char* script);

private:
    HRESULT Apply(const char* script, bool doRegister);
    std::vector<std::pair<std::string, std::string>> replacements_;
};

namespace kp::registry {
// The ProgID a script gives the class: the default value of HKCR\CLSID\{clsid}\ProgID.
// Unknown replacements are left as written. False when the script has none.
KP_API bool ScriptProgId(std::string_view script, const CLSID& clsid, std::string& progId);
}  // namespace kp::registry
