// Registry scripts of the optical element classes and the turret collections: in-process, threading model Both, under
// the versioned and the version-independent program identifier.
#include "client/registration/class_registry_script.h"
#include "platform/com/atl/registry_resources.h"

// Named: the table's names are made from its line, which a neighbour in a unity batch may share.
namespace element_class_scripts {

KP_REGISTRY_SCRIPTS(
    KAVROQX_CLASS_SCRIPT(410, Condenser, "{7DAB053D-1EE0-4DDD-A6AC-C8CCF33380BA}"),
    KAVROQX_CLASS_SCRIPT(411, ExcitationFilter, "{B805E363-7DE1-43AE-9F63-2653D9AEDC60}"),
    KAVROQX_CLASS_SCRIPT(412, BarrierFilter, "{9D236572-30C1-44ED-8B96-165B33FC4280}"),
    KAVROQX_CLASS_SCRIPT(413, DbCondenser, "{DDD42AC1-B538-4C62-B362-FEF50C7F6594}"),
    KAVROQX_CLASS_SCRIPT(414, DbExcitationFilter, "{30FDEFF1-CEFA-4269-8AB7-9480818E0A5A}"),
    KAVROQX_CLASS_SCRIPT(415, DbBarrierFilter, "{4225D7BB-3F6B-4E83-BE7C-D7B098C62E01}"),
    KAVROQX_CLASS_SCRIPT(416, DbDichroicMirror, "{82446EFA-167D-4DE0-B14C-64CBA9E3AA16}"),
    KAVROQX_CLASS_SCRIPT(440, Objective, "{B9FF23CF-AD96-433E-B12C-49E2CCBD866E}"),
    KAVROQX_CLASS_SCRIPT(441, DbObjective, "{3A0DC9B3-D44E-4F4D-A356-2BCA231B849D}"),
    KAVROQX_CLASS_SCRIPT(442, FilterBlock, "{B7DE244C-9D72-47DC-AF74-DA030253A9D0}"),
    KAVROQX_CLASS_SCRIPT(443, DbFilterBlock, "{FD41132A-7609-43A6-BBA3-77A2AEC375EA}"),
    KAVROQX_CLASS_SCRIPT(444, Condensers, "{FD39A530-773B-4BA0-8F13-57E5322F3DDF}"),
    KAVROQX_CLASS_SCRIPT(445, ExcitationFilters, "{BA17C1C4-46BE-415B-AFA8-11BD41B05360}"),
    KAVROQX_CLASS_SCRIPT(446, BarrierFilters, "{426F6C9A-A2B8-445E-B7D6-3AF9439A61CA}"),
    KAVROQX_CLASS_SCRIPT(447, Objectives, "{07270DD1-70CF-4522-A849-B4EE2BADFEA9}"),
    KAVROQX_CLASS_SCRIPT(448, FilterBlocks, "{B0F6253A-1D6A-4A9D-BF87-6083B5F7A893}"));

}  // namespace element_class_scripts
