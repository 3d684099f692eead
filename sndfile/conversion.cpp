#include "sndfile/conversion.h"
SaveConversion SaveConversionState;
