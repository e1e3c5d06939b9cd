/*
 * Turns what a user typed into a parsed design together with its exact text. An argument that
 * looks like a name is looked up among the shipped designs first, and otherwise is read as a file;
 * both ways end in Read, which reports a parse failure with its position as a DesignChoiceError.
 */
#include "design_files/design_choice.h"

#include <filesystem>
#include <system_error>
#include <variant>

#include "pkhsim/design.h"
#include "platform/regular_file.h"

namespace pkhsim::design_files {
namespace {

ChosenDesign Read(std::string text, std::string_view default_name,
                  std::string_view shown) {
  DesignReadResult read = ReadDesign(text, default_name);
  if (const DesignError* error = std::get_if<DesignError>(&read)) {
    throw DesignChoiceError(
        std::string(shown) + ":" + std::to_string(error->position.line) + ":" +
        std::to_string(error->position.column) + ": " + error->message);
  }
  return {std::get<Design>(std::move(read)), std::move(text)};
}

}  // namespace

ChosenDesign ChooseShippedDesign(const ShippedDesign& shipped) {
  return Read(std::string(shipped.text), shipped.name, shipped.name);
}

const ShippedDesign* ShippedDesignNamed(std::string_view argument) {
  // A slash or an extension marks a path: "./blocking" and "blocking.design" skip the lookup,
  // "blocking" does not.
  const bool path_like =
      argument.find('/') != std::string_view::npos ||
      std::filesystem::path(std::string(argument)).has_extension();
  return path_like ? nullptr : FindShippedDesign(argument);
}

ChosenDesign ChooseDesign(std::string_view argument) {
  if (const ShippedDesign* shipped = ShippedDesignNamed(argument)) {
    return ChooseShippedDesign(*shipped);
  }
  const std::filesystem::path path{std::string(argument)};
  std::error_code ignored;
  // Only a definite not_found counts as absent; a dangling link, or a path that cannot be
  // examined, goes on to the read, whose own error is then reported.
  const bool on_disk = std::filesystem::symlink_status(path, ignored).type() !=
                       std::filesystem::file_type::not_found;
  if (!on_disk && !argument.empty() &&
      argument.find('/') == std::string_view::npos &&
      !argument.ends_with(".design")) {
    throw DesignChoiceError(
        std::string(argument) +
        ": no such design file, nor a shipped design of that name "
        "(pkhsim-cli designs lists them)");
  }
  std::string text;
  try {
    text = platform::ReadRegularFile(path, kMaxDesignBytes);
  } catch (const platform::ReadError& error) {
    throw DesignChoiceError(
        std::string(argument) + ": " +
        (error.problem() == platform::ReadError::Problem::kTooLarge
             ? "the design is longer than " + std::to_string(kMaxDesignBytes) +
                   " bytes"
             : std::string(error.what())));
  }
  return Read(std::move(text), path.stem().string(), argument);
}

}  // namespace pkhsim::design_files
