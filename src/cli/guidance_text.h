// What the command line adds where a sentence alone would leave the user guessing: how to put
// the controller in boot mode, what to try when none was found, and how the image's version
// stands to the controller's at the confirmation. The window says these with its own texts (its
// instructions stand under the button); these reuse them where there are any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The window's first instruction (hold down the pair button while connecting the cable), in the
// interface language, without its number: "Hold down pair button and connect to PC via USB
// cable."
std::string BootModeInstruction();

// The line after the sentence of an update that needs boot mode.
std::string BootModeGuidance();

// The lines after "No supported controller found." (or "... at PATH."): connect it in boot mode,
// list what is present, and the udev rule for a controller present but not to be opened.
std::vector<std::string> NoControllerGuidance();

// The line after `list` found nothing: connect it in boot mode. The rest of the lines above would
// send the user to `list` itself, or to a rule for a controller that `list` would have shown.
std::string NothingListedGuidance();

// A line for the confirmation when the image's version word is not newer than the controller's:
// "The image is older than the controller's firmware." or "... the same as ...". "" when it is
// newer, or when the controller's version is not known (not asked, no answer, or no version).
// Versions order by their number (the low half), and within one number a beta comes before the
// release, and a lower beta before a higher one.
std::string ImageVersionNote(uint32_t imageVersion, uint32_t deviceVersion,
                             bool deviceVersionKnown);

// Standard error, one line each.
void PrintGuidance(const std::vector<std::string>& lines);
