#pragma once

// The application object takes the whole C locale from the environment; the
// C library's number parsing and printing must stay "1.5", whatever the
// user's language. Call right after the application object exists.
void keepNumbersInCLocale();
