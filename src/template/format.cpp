#include "template/format.h"
// (formatter: to be written)
