#include "instrument_bank.h"
