/*
 * Turns a voice set up from one instrument's stream row into figures an editor can draw. Envelope
 * breakpoints come from a copied Envelope given a note on and off at time 0. Filter and equaliser
 * magnitudes come from their coefficients, evaluated at one sample's delay for a frequency. An
 * oscillator cycle comes from a fresh Oscillator built from the voice's waveform and phase.
 * InstrumentPicture::read must succeed first, or the voice keeps its constructed settings.
 */
#include "sequencer/instrument_pictures.h"

#include "base/engine_constants.h"
#include "sequencer/instrument_settings.h"

#include <complex>

namespace {

// e^(-i w) for hz: one sample's delay at that frequency.
std::complex<double> Delay(double hz)
{
    // w is the phase step per sample in radians; at hz = SampleRate / 4 it is pi / 2, so the delay
    // returned is -i.
    const double w = 2.0 * 3.14159265358979323846 * hz / static_cast<double>(SampleRate);
    return std::polar(1.0, -w);
}

} // namespace

EnvelopeBreakpoints BreakpointsOf(const Envelope& envelope)
{
    // A copy of the envelope takes a note at 0 and lets it go at 0: the
    // stage ends it computes are the breakpoints.
    Envelope note = envelope;
    note.noteOn(0.0f);
    EnvelopeBreakpoints points;
    points.attackEnd = note.attackEnd();
    points.decayEnd = note.decayEnd();
    points.start = note.startValue();
    points.peak = note.peakValue();
    points.sustain = note.sustainValue();
    // The release end is read only after noteOff at 0, so it is measured from time 0 and gives the
    // release's length.
    note.noteOff(0.0f);
    points.releaseLength = note.releaseEnd();
    return points;
}

double FilterMagnitude(const ResonantFilter& filter, double hz)
{
    if (filter.type() == FilterType::Off)
        return 1.0;
    const ResonantFilter::Coefficients<float>& c = filter.coefficients();
    const std::complex<double> z1 = Delay(hz);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = static_cast<double>(c.b0) + static_cast<double>(c.b1) * z1 +
                                           static_cast<double>(c.b2) * z2;
    const std::complex<double> denominator = 1.0 + static_cast<double>(c.a1) * z1 + static_cast<double>(c.a2) * z2;
    // Dividing the two magnitudes gives the same |H| as taking the magnitude of the complex ratio.
    return std::abs(numerator) / std::abs(denominator);
}

double EqMagnitude(const ThreeBandEq& eq, double hz)
{
    if (eq.enabled() == 0)
        return 1.0;
    const ThreeBandEq::Coefficients<float>& c = eq.coefficients();
    const std::complex<double> z1 = Delay(hz);
    const auto cascade = [&](float coefficient) {
        const double k = coefficient;
        // With k = 1 the pole is 1 / (1 - 0) = 1 at every hz, so that cascade passes flat; the
        // fourth power makes the four-stage cascade.
        const std::complex<double> pole = k / (1.0 - (1.0 - k) * z1);
        return pole * pole * pole * pole;
    };
    const std::complex<double> low = cascade(c.low);
    const std::complex<double> high = cascade(c.high);
    // The three-sample delay matches the cascade's lag, so the high band is the input with the
    // low-passed part taken away; when low equals high the mid term is 0.
    const std::complex<double> delayed = z1 * z1 * z1;
    const std::complex<double> response = static_cast<double>(c.lowGain) * low +
                                          static_cast<double>(c.highGain) * (delayed - high) +
                                          static_cast<double>(c.midGain) * (high - low);
    return std::abs(response);
}

InstrumentPicture::InstrumentPicture()
{
    voice_.setBufferLength(1);
}

bool InstrumentPicture::read(const float* stream, int32_t index)
{
    InstrumentSettings settings;
    // Settings are read into a local and applied only when found, so a failed read leaves voice_
    // as it was.
    if (!settings.read(stream, index))
        return false;
    settings.applyTo(voice_);
    return true;
}

const Envelope& InstrumentPicture::envelope(int32_t which) const
{
    // Any which other than 1, negative ones included, gives the amplitude envelope.
    return which == 1 ? voice_.pitchEnvelope() : voice_.ampEnvelope();
}

bool InstrumentPicture::oscillatorCycle(int32_t oscillator, float* out, float* frequencies, int32_t samples) const
{
    if ((oscillator != 1 && oscillator != 2) || samples < 1)
        return false;
    const bool first = oscillator == 1;
    // The voice's oscillator as it is set: its waveform and phase, at the
    // voice's sample step.
    Oscillator unit(first ? voice_.osc1Waveform() : voice_.osc2Waveform(),
                    first ? voice_.osc1Phase() : voice_.osc2Phase());
    unit.setSampleStep(Instrument::SamplePeriod);
    // With samples = 100 the frequency is SampleRateHz / 100, so one period spans exactly the 100
    // samples written.
    const float frequency = SampleRateHz / static_cast<float>(samples);
    for (int32_t i = 0; i < samples; ++i) {
        frequencies[i] = frequency;
        out[i] = 0.0f;
    }
    unit.render(out, frequencies, samples, 0.0f, true);
    return true;
}
