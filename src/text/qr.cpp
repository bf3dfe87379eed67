#include "text/qr.h"
