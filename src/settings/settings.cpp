#include "settings/settings.h"
// (settings reader and header load: to be written)
