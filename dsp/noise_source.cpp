#include "dsp/noise_source.h"

int32_t NoiseSource::seed = NoiseSource::InitialSeed;
