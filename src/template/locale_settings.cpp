#include "template/locale_settings.h"
// (locale number settings: to be written)
