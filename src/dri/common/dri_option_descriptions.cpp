// The option description of every DRI2 screen.
#include "dri/common/dri_option_descriptions.h"

#include "dri/common/dri_option_text.h"

const char __dri2ConfigOptions[] =
    "<driinfo>\n" DRI_CONF_SECTION_PERFORMANCE DRI_CONF_VBLANK_MODE("2") DRI_CONF_SECTION_END "</driinfo>\n";
