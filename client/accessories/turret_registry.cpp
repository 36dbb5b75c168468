// Registry scripts of the turret accessories and the analyzer.
#include "client/registration/class_registry_script.h"
#include "platform/com/atl/registry_resources.h"

namespace {

// Ties each resource number to a class name and its class ID. The number must equal the one that
// class gives to DECLARE_REGISTRY_RESOURCEID, and must stay unique, because registration finds the
// script by number alone.
KP_REGISTRY_SCRIPTS(
    KAVROQX_CLASS_SCRIPT(460, CondenserCassette, "{920089ED-3B3F-42FF-87BA-5BDCD77E7DFB}"),
    KAVROQX_CLASS_SCRIPT(461, BarrierFilterWheel, "{9D8452E0-8FBA-4174-9BCA-A2E6239B7879}"),
    KAVROQX_CLASS_SCRIPT(462, ExcitationFilterWheel, "{6C6BA7B1-26F9-4E99-8215-EC4D14317063}"),
    KAVROQX_CLASS_SCRIPT(463, LightPathDrive, "{77FA7C87-9963-4665-80AD-BF20ABC4AA34}"),
    KAVROQX_CLASS_SCRIPT(464, Analyzer, "{D793A744-FF54-4CF0-B067-0A8262004E92}"),
    KAVROQX_CLASS_SCRIPT(465, Nosepiece, "{EE90934B-E2DB-4CDC-A83B-80EE11F724F2}"),
    KAVROQX_CLASS_SCRIPT(466, FilterBlockCassette, "{FAF42D46-BC95-42D1-9FA6-817DBB89D8EA}"));

}  // namespace
