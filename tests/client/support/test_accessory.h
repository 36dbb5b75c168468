// A test accessory on the accessory templates, made from one identity row: the template its
// row names, the IsMounted member every class builds, and status handling that takes the
// last number of a text into Value unless the text is older than the pending command.
#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/position_accessory_impl.h"
#include "client/accessory_framework/scope_accessory_impl.h"
#include "client/accessory_framework/shutter_accessory_impl.h"
#include "client/accessory_framework/turret_accessory_impl.h"
#include "client/accessory_framework/volume_accessory_impl.h"

namespace kp::testing {

// The identifiers are passed as pointers because a GUID value cannot be a template argument here,
// while the address of a global one can. Base takes any accessory template with the same seven
// parameters, which lets one class body serve every row.
template <class I, const IID* piid, const IID* pSubIid, const CLSID* pclsid, EnumAccessory kType,
          template <class, const IID*, const GUID*, EnumAccessory, WORD, WORD, class> class Base>
class CTestAccessory : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CTestAccessory<I, piid, pSubIid, pclsid, kType, Base>, pclsid>,
                       public ISupportErrorInfo,
                       public Base<I, piid, &LIBID_QXSCOPELib, kType, 1, 0, CComTypeInfoHolder> {
public:
    using Template = Base<I, piid, &LIBID_QXSCOPELib, kType, 1, 0, CComTypeInfoHolder>;

    ACCESSORY_COM_MAP(CTestAccessory, *pSubIid, I)

    CTestAccessory() : m_IsMounted(this->OwnerDispatch()) { ++Live(); }
    // Pairs with the increment in the constructor, so a test can see whether a released accessory
    // was really destroyed.
    ~CTestAccessory() override { --Live(); }

    // How many test accessories exist.
    static std::atomic<int>& Live()
    {
        // Being inside a class template, this counter exists once per instantiation: a living
        // TestXDrive does not show in TestYDrive::Live().
        static std::atomic<int> live{0};
        return live;
    }

    ACCESSORY_IS_MOUNTED_PROPERTY(m_IsMounted)

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }

    HRESULT _OnStatusChanged(BSTR text) override
    {
        const std::string status = text ? kp::bstr::ToUtf8(text) : "";
        // The age check comes before any change, so a dropped text leaves the value and the
        // command tick alone and fires no event. The caller still gets S_OK; the note is the trace
        // of it.
        if (kavroqx::IsStaleStatusText(this->LastCommandTick(), kavroqx::StatusTextTick(status))) {
            Note("dropped " + status);
            return S_OK;
        }
        Note("taken " + status);
        // After a text is taken, the next one is compared with tick 0 unless SetLastCommandTick
        // has run in between.
        this->SetLastCommandTick(0);
        const size_t space = status.rfind(' ');
        // Reads from after the last space: for "POS 120" the space is at 3 and parsing starts at
        // 4, giving 120. Without a space the whole text is parsed, and text that is not a number
        // gives 0. The value is stored before the event fires, so a listener reading it back finds
        // the new one.
        this->m_Value.StoreReportedValue(LONG(std::atol(status.c_str() + (space == std::string::npos ? 0 : space + 1))));
        this->m_Value.FireParameterValueChanged();
        return S_OK;
    }

    #include "tests/client/support/unused_leaf_members.h"
    // Only the filter block cassette and DSC interfaces have it.
    HRESULT put__Port(EnumPort) { return S_OK; }

    std::vector<std::string> Notes()
    {
        // Returns a copy made under the lock, because status texts may arrive on another thread
        // while the test reads.
        std::lock_guard guard(notesLock_);
        return notes_;
    }

    // What tests reach that the interface does not show.
    using Template::put_LowerLimit;
    // A reference to the live member, not a copy, so it must not outlive the accessory. The this->
    // is needed because m_Value comes from a base that depends on template parameters.
    CKolParMemRange<LONG, VT_I4>& ValueMember() { return this->m_Value; }

    // Built after the base classes, which is why the constructor can already call OwnerDispatch()
    // on the template base.
    kavroqx::CIsMountedMember m_IsMounted;

private:
    void Note(const std::string& line)
    {
        std::lock_guard guard(notesLock_);
        notes_.push_back(line);
    }
    std::mutex notesLock_;
    std::vector<std::string> notes_;
};

// One name yields all the identifiers: XDrive gives TestXDrive, IXDrive, IID_IXDrive, CLSID_XDrive
// and AccessoryXDrive. Sub supplies just the interface identifier and Tmpl the code, so the two
// must be chosen to match.
#define KP_TEST_ACCESSORY(Coclass, Sub, Tmpl)                                                        \
    using Test##Coclass = CTestAccessory<I##Coclass, &IID_I##Coclass, &IID_##Sub, &CLSID_##Coclass, \
                                         Accessory##Coclass, Tmpl>;
KP_TEST_ACCESSORY(DiaLamp, IVolumeAccessory, IVolumeAccessoryImpl)
KP_TEST_ACCESSORY(FiberIlluminator, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(DiaShutter, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(EpiShutter, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(AuxShutter, IShutterAccessory, IShutterAccessoryImpl)
KP_TEST_ACCESSORY(BarrierFilterWheel, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(ExcitationFilterWheel, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(CondenserCassette, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(FilterBlockCassette, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(Nosepiece, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(Lyra, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(LightPathDrive, ITurretAccessory, ITurretAccessoryImpl)
KP_TEST_ACCESSORY(TIRF, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(XDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(YDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(ZDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(PiezoZDrive, IPositionAccessory, IPositionAccessoryImpl)
KP_TEST_ACCESSORY(DSC, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(Analyzer, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(MainController, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(RemoteController, IScopeAccessory, IScopeAccessoryImpl)
KP_TEST_ACCESSORY(ErgoController, IScopeAccessory, IScopeAccessoryImpl)
#undef KP_TEST_ACCESSORY

}  // namespace kp::testing
