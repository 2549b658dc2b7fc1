// The analyser settings reaching the analysis of the play task and the
// engine: VisMode, VisResolution, VisColorMode and whether the skinned
// interface draws analyser frames. Whether plug-ins take the spectra is the
// plug-in port's to say.
#pragma once

// Main process: at the user-interface start and after every settings change
// that goes in force.
void ApplyAnalyserSettings() noexcept;
