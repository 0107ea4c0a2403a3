#include "mus_score.h"
