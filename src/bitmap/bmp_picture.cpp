#include "bitmap/bmp_picture.h"
// (BMP reader: to be written)
