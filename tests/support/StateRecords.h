// Test access to the product's state records: back to their start values
// between tests (the product starts with them so and never goes back).
#pragma once

// Every track text at its start value, and no display title.
void ResetTrackTexts() noexcept;

