# Written by tools/engine_tables from base/engine_constants.h and
# instrument/instrument_parameters.h: do not edit. To write it again:
#     build/release/tools/engine_tables > song/engine_tables.py
"""The engine's figures and the instrument parameter table, for the score."""

SAMPLE_RATE = 44100

# index, name, kind, low, high, unit. A value x maps onto the line through
# (0, low) and (1, high); the code kinds truncate it toward zero, a switch
# is on above 0.5, and a direct value is handed on as it is.
PARAMETERS = (
    (0, "osc1_level", "direct", 0.0, 1.0, "gain"),
    (1, "osc1_octave", "octave code", -1.0, 9.0, "octave"),
    (2, "osc1_wave", "three-way", 0.0, 3.0, "Waveform"),
    (3, "osc1_phase", "linear", -0.6366197, 0.6366197, "rad or samples"),
    (4, "osc2_level", "direct", 0.0, 1.0, "gain"),
    (5, "osc2_octave", "octave code", -1.0, 9.0, "octave"),
    (6, "osc2_wave", "three-way", 0.0, 3.0, "Waveform"),
    (7, "osc2_phase", "linear", -0.6366197, 0.6366197, "rad or samples"),
    (8, "mix", "three-way", 0.0, 3.0, "MixMode"),
    (9, "noise_level", "direct", 0.0, 1.0, "gain"),
    (10, "noise_mode", "two-way", 0.0, 2.0, "NoiseMode"),
    (11, "amp_scale", "linear", 1.0, 10.0, "factor"),
    (12, "amp_attack", "direct", 0.0, 1.0, "s"),
    (13, "amp_decay", "direct", 0.0, 1.0, "s"),
    (14, "amp_sustain", "direct", 0.0, 1.0, "start to peak"),
    (15, "amp_release", "direct", 0.0, 1.0, "s"),
    (16, "amp_start", "direct", 0.0, 1.5, "gain"),
    (17, "amp_peak", "direct", 0.0, 1.5, "gain"),
    (18, "pitch_scale", "linear", 1.0, 10.0, "factor"),
    (19, "pitch_attack", "direct", 0.0, 1.0, "s"),
    (20, "pitch_decay", "direct", 0.0, 1.0, "s"),
    (21, "pitch_sustain", "direct", 0.0, 1.0, "start to peak"),
    (22, "pitch_release", "direct", 0.0, 1.0, "s"),
    (23, "pitch_start", "direct", -48.0, 48.0, "semitones"),
    (24, "pitch_peak", "direct", -48.0, 48.0, "semitones"),
    (25, "filter", "two-way", 0.0, 2.0, "FilterType"),
    (26, "cutoff", "linear", 10.0, 22040.0, "Hz"),
    (27, "resonance", "linear", 0.70710677, 0.01, "damping"),
    (28, "distortion", "direct", 0.0, 1.0, "threshold"),
    (29, "eq", "switch", 0.0, 1.0, "on"),
    (30, "eq_low_split", "linear", 0.1, 800.0, "Hz"),
    (31, "eq_high_split", "linear", 900.0, 20000.0, "Hz"),
    (32, "eq_low_gain", "linear", 0.0, 10.0, "gain"),
    (33, "eq_mid_gain", "linear", 0.0, 10.0, "gain"),
    (34, "eq_high_gain", "linear", 0.0, 10.0, "gain"),
)
