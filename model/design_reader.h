#ifndef PKHSIM_MODEL_DESIGN_READER_H_
#define PKHSIM_MODEL_DESIGN_READER_H_

// The text of an experiment design. Lines end in LF or CR LF; the last may
// lack its line end. A UTF-8 byte order mark before the first line is
// passed over (columns count from the byte after it). `#` starts a comment that
// runs to the end of the line and may hold any text but a NUL byte; before it
// every byte is printable ASCII or a tab. Spaces and tabs may stand between any
// two tokens (not inside a name or count, nor between the cues of a reported
// compound, where a space ends the compound); blank lines are ignored. Each
// non-blank line is one of
//
//   "design" ":" name                      the design's name
//   "cues" ":" cue { cue }                 the order of the cue columns
//   "report" ":" compound { SPACE compound } every group's extra columns
//   "parameters" ":" setting { SPACE setting } values a run takes unless
//                                           its user gives others
//   name ":" phase { "|" phase }           a group, its phases in order
//
//   phase      = [ "fixed" SPACE ] trial-type { "/" trial-type }
//   trial-type = [ count ] [ "?" ] cue { cue } ( "+" | "-" )
//   compound   = cue { cue } [ "+" | "-" ]      written without spaces
//   cue        = LETTER | "(" cue-name ")"
//   count      = DIGIT { DIGIT }               a value from 1 to 2147483647
//   name       = name-char { name-char }       name-char: LETTER DIGIT _ -
//   cue-name   = cue-char { cue-char }         cue-char: LETTER DIGIT _
//   setting    = parameter "=" number          parameter: gamma, beta_e,
//                beta_i, startalpha, lambda or subjects; number as the
//                command line writes it (ParseDecimal: '.' as decimal point)
//
// Case matters everywhere. A group is never named design, cues, report or
// parameters.
// `A` and `(A)` are the same cue. `fixed` followed by anything but a space
// or tab is five cues. Each keyword line may appear once, anywhere; group
// lines run in written order, each group's name distinct even when case is
// ignored (a group's files are named after it). Without a design
// line the design takes the name it is given; without a cues line the cue
// columns follow the cues' first appearance; without a report line each
// group reports the compounds of its last phase. A cue appears at most once
// in a trial type or compound; with a cues line every cue used must be
// listed there, once. Every cue of the report must occur in every group. A
// compound is titled by its cue names without parentheses, and its sign
// when written; no two columns of a group may share a title. The limits are
// in model/design.h.
//
// A trial type marked "?" is a probe (DesignTrialType::probe): presented
// and recorded, but it changes nothing. Three or more lowercase letters
// written together (light in 10light+, fixed in fixedA+) are refused unless
// the cues: line lists each of them: they are far more often a cue's name
// without its parentheses. A phase has no label ("test: 5X-" is refused).
// A setting's number must be within single precision, and lambda's and
// subjects' must round to a whole number of 32 bits; a parameter is set at
// most once.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "model/design.h"

namespace pkhsim {

// Why a design's text cannot be used, and where: the first fault found, at
// the byte it concerns (for an unexpected end of line, the column just past
// the line's last byte).
struct DesignError {
  TextPosition position;
  std::string message;

  friend bool operator==(const DesignError&, const DesignError&) = default;
};

// Either the design or what is wrong with its text. A bad design is an
// ordinary outcome of reading a user's file, so it is returned, not thrown.
using DesignReadResult = std::variant<Design, DesignError>;

// Reads a design from `text`, which may hold any bytes at all.
// `default_name` names the design when the text has no design line; it is
// taken as given (it is usually the file's name without its extension).
// A design returned satisfies every rule above and every limit.
DesignReadResult ReadDesign(std::string_view text,
                            std::string_view default_name);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_DESIGN_READER_H_
