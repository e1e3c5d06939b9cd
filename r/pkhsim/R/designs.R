#' The designs shipped with pkhsim
#'
#' Seven designs ship with the package (and with the pkhsim program), among
#' them `kestrovane`, the four built-in two-phase experiments.
#'
#' @return A data frame with one row per shipped design: its `name` (for
#'   [pkh_design_shipped()]) and its `description`, the first line of its
#'   comment.
#' @examples
#' pkh_designs()
#' @export
pkh_designs <- function() {
  shipped <- .pkh_shipped()
  data.frame(name = shipped$name, description = shipped$description)
}

#' Experiment designs
#'
#' A design is a set of groups, each a sequence of phases, each phase a set
#' of trial types presented in shuffled blocks. `pkh_design()` reads a
#' design's text in the field's notation, `pkh_design_file()` a file of it,
#' `pkh_design_shipped()` one of the designs that ship with pkhsim (see
#' [pkh_designs()]), and `pkh_design_builtin()` gives the four built-in
#' two-phase experiments, the design of a run of the pkhsim program without
#' a design of its own. [pkh_design_table()] reads a design written as a
#' table of groups by phases.
#'
#' In the notation each group is a line `Name: phase | phase | ...`; a
#' phase is trial types separated by `/`, each a count, the cues
#' (one letter each, or a longer name in parentheses, `(light)`) and `+`
#' (reinforced) or `-` (not): `Blocking: 20A+ | 10AX+`. A `?` before the
#' cues makes a probe, a trial that is presented and recorded but changes
#' nothing (`1?X-`). Optional lines name the design (`design: Blocking`),
#' order the cue columns (`cues: A B X`), add summed compounds to every
#' group's results (`report: AX`) and give parameters that a run takes
#' unless given others (`parameters: gamma=0.1 beta_e=0.1`). `#` starts a
#' comment.
#'
#' @param text The design's text: one string, or lines that are joined.
#' @param name The design's name when its text has no `design:` line.
#' @param path A design file.
#' @return A design: an object of class `pkh_design`, with its `name`,
#'   `cues`, `groups` and the `parameters` it gives, for [pkh_run()],
#'   [pkh_sweep()] and [pkh_write()].
#' @section Errors: A text that is not a design is refused with an error of
#'   class `pkh_design_error`, whose fields `line` and `column` (both from
#'   1, the column counting bytes) tell where, and `reason` what is wrong;
#'   `file` is the file's path, or `NA` for a text.
#' @examples
#' blocking <- pkh_design(c(
#'   "design: Blocking",
#'   "Blocking: 20A+ | 10AX+",
#'   "Control:  20B+ | 10AX+"))
#' blocking
#'
#' pkh_design_shipped("blocking")
#'
#' # A design error, caught and read
#' e <- tryCatch(pkh_design("G: 10A+ | 10AX"), pkh_design_error = identity)
#' c(e$line, e$column)
#' conditionMessage(e)
#' @name pkh_design
NULL

#' @rdname pkh_design
#' @export
pkh_design <- function(text, name = "Design") {
  if (!is.character(text) || anyNA(text)) {
    stop("text must be the design's text, a character vector", call. = FALSE)
  }
  check_name(name)
  text <- paste(text, collapse = "\n")
  new_design(text, name, file = NA_character_)
}

#' @rdname pkh_design
#' @export
pkh_design_file <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("path must be one file name", call. = FALSE)
  }
  if (!file.exists(path) || dir.exists(path)) {
    stop("no design file ", sQuote(path, FALSE), call. = FALSE)
  }
  size <- file.size(path)
  bytes <- readBin(path, "raw", n = size)
  if (any(bytes == as.raw(0L))) {
    # A NUL byte cannot stand in an R string; the reader refuses it too.
    at <- which(bytes == as.raw(0L))[1L]
    before <- bytes[seq_len(at - 1L)]
    line <- sum(before == as.raw(10L)) + 1L
    column <- at - max(c(0L, which(before == as.raw(10L))))
    stop(design_error(line, column, "a NUL byte", path))
  }
  text <- rawToChar(bytes)
  new_design(text, sub("\\.[^.]*$", "", basename(path)), file = path)
}

#' @rdname pkh_design
#' @export
pkh_design_shipped <- function(name) {
  check_name(name)
  shipped <- .pkh_shipped()
  found <- match(name, shipped$name)
  if (is.na(found)) {
    stop("no shipped design ", sQuote(name, FALSE), "; pkh_designs() lists ",
         paste(shipped$name, collapse = ", "), call. = FALSE)
  }
  new_design(shipped$text[[found]], name, file = NA_character_)
}

#' @rdname pkh_design
#' @export
pkh_design_builtin <- function() {
  design_object(.pkh_builtin_design(), text = NA_character_, name = "Kestrovane",
                builtin = TRUE, file = NA_character_)
}

#' @export
print.pkh_design <- function(x, ...) {
  cat("pkhsim design ", x$name, ": ", length(x$groups),
      if (length(x$groups) == 1L) " group" else " groups", ", cues ",
      paste(x$cues, collapse = " "), "\n", sep = "")
  if (length(x$parameters)) {
    cat("parameters:", paste0(names(x$parameters), "=", format(x$parameters)),
        "\n")
  }
  if (x$builtin) {
    cat("the built-in experiments:", paste(x$groups, collapse = ", "), "\n")
  } else {
    cat(sub("\n$", "", x$text), "\n", sep = "")
  }
  invisible(x)
}

check_name <- function(name) {
  if (!is.character(name) || length(name) != 1L || is.na(name)) {
    stop(deparse(substitute(name)), " must be one string", call. = FALSE)
  }
}

new_design <- function(text, name, file) {
  read <- .pkh_read_design(text, name)
  if (!read$ok) stop(design_error(read$line, read$column, read$message, file))
  design_object(read, text = text, name = name, builtin = FALSE, file = file)
}

design_object <- function(read, text, name, builtin, file) {
  structure(list(name = read$name, cues = read$cues, groups = read$groups,
                 phases = read$phases, parameters = read$parameters,
                 text = text, default_name = name, builtin = builtin,
                 file = file),
            class = "pkh_design")
}

# The condition of a design that cannot be read.
design_error <- function(line, column, reason, file) {
  where <- if (is.na(file)) {
    sprintf("line %d, column %d", line, column)
  } else {
    sprintf("%s:%d:%d", file, line, column)
  }
  structure(class = c("pkh_design_error", "error", "condition"),
            list(message = paste0(where, ": ", reason), call = NULL,
                 line = as.integer(line), column = as.integer(column),
                 reason = reason, file = file))
}

# What the engine needs of a design object.
design_source <- function(design) {
  if (!inherits(design, "pkh_design")) {
    stop("design must be a design: pkh_design(), pkh_design_file(), ",
         "pkh_design_shipped(), pkh_design_builtin() or pkh_design_table()",
         call. = FALSE)
  }
  list(text = if (design$builtin) "" else design$text,
       name = design$default_name, builtin = design$builtin)
}
