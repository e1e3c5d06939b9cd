#' A design written as a table of groups by phases
#'
#' Reads a design kept as a data frame: a first column of group names, then
#' one column per phase, each cell a phase. In a cell, `10A(US)` is ten
#' trials of A followed by the outcome, `10AB` ten trials of A and B together
#' without it, `/` separates the trial types of a phase (`10A(US)/10B`), a
#' name in parentheses is a cue (or the outcome) with a longer name
#' (`5(light)(US)`), and `#` before the cues a test trial, presented and
#' recorded without learning (`1#X`). A count left out is 1.
#'
#' Each cell becomes a phase in pkhsim's notation (see [pkh_design()]): a
#' trial type with the outcome is reinforced (`+`), one without it is not
#' (`-`), and a test trial is a probe (`1#X` becomes `1?X-`). The text is
#' then read as any design is; its `text` shows it.
#'
#' Cells left empty (`""` or `NA`) after a group's last phase end the group
#' there; an empty cell before a phase is refused.
#'
#' @param df The data frame: group names in its first column, phases in
#'   the others (character or factor).
#' @param outcome The name of the outcome, as the cells write it (`"US"`
#'   for `(US)`). pkhsim has one outcome: give several names and a design
#'   that uses more than one of them is refused.
#' @param name The design's name.
#' @param cues The order of the cue columns, cue names as the cells write
#'   them without parentheses (`c("A", "B", "light")`); by default the order
#'   in which the table first presents them.
#' @param report Compounds to add to every group's results, as a design's
#'   `report:` line writes them (`"AX"`); by default each group reports the
#'   compounds of its last phase.
#' @return A design, as [pkh_design()] returns.
#' @section Errors: What pkhsim cannot run (two different outcomes, a trial
#'   of the outcome alone, the outcome twice in a trial) and what is not a
#'   design (a cell that cannot be read, a group name with a space) is
#'   refused with an error of class `pkh_design_error` naming the cell:
#'   its fields `line` and `column` are the cell's row and column in `df`,
#'   `group` and `phase` its group and the phase column's name.
#' @examples
#' # Blocking, as a table...
#' table <- data.frame(group = c("Blocking", "Control"),
#'                     pretraining = c("20A(US)", "20B(US)"),
#'                     compound = c("10AX(US)", "10AX(US)"),
#'                     test = c("1#X", "1#X"))
#' from_table <- pkh_design_table(table, name = "Blocking", cues = c("A", "B", "X"))
#' from_table$text
#'
#' # ... and in pkhsim's notation: the same design, the same results
#' from_text <- pkh_design(c("design: Blocking", "cues: A B X",
#'                           "Blocking: 20A+ | 10AX+ | ?X-",
#'                           "Control: 20B+ | 10AX+ | ?X-"))
#' a <- pkh_run(from_table, subjects = 5, seed = 7)
#' b <- pkh_run(from_text, subjects = 5, seed = 7)
#' identical(a$v_net, b$v_net)
#' @export
pkh_design_table <- function(df, outcome = "US", name = "Design",
                             cues = NULL, report = NULL) {
  if (!is.data.frame(df) || ncol(df) < 2L || nrow(df) < 1L) {
    stop("df must be a data frame of groups (its first column) by phases ",
         "(the others)", call. = FALSE)
  }
  if (!is.character(outcome) || !length(outcome) || anyNA(outcome)) {
    stop("outcome must name the outcome", call. = FALSE)
  }
  check_name(name)
  if (!is.null(report) && (!is.character(report) || anyNA(report))) {
    stop("report must be compounds such as \"AX\"", call. = FALSE)
  }
  if (!is.null(cues) && (!is.character(cues) || anyNA(cues))) {
    stop("cues must be cue names such as c(\"A\", \"light\")", call. = FALSE)
  }
  cells <- lapply(df, function(column) {
    text <- as.character(column)
    text[is.na(text)] <- ""
    trimws(text)
  })
  phases <- names(df)
  used_outcome <- NULL
  lines <- character(nrow(df))
  # Where each line's cells begin, to tell a reader's error by its cell.
  starts <- vector("list", nrow(df))
  header <- c(paste("design:", name),
              if (length(cues)) paste("cues:", paste(cue_text(cues), collapse = " ")),
              if (length(report)) paste("report:", paste(report, collapse = " ")))
  for (row in seq_len(nrow(df))) {
    group <- cells[[1L]][row]
    refuse <- function(column, reason) {
      stop(table_error(row, column, group, phases[column],
                       cells[[column]][row], reason))
    }
    if (!nzchar(group)) refuse(1L, "a group without a name")
    filled <- which(vapply(cells[-1L], function(x) nzchar(x[row]), TRUE)) + 1L
    if (!length(filled)) refuse(2L, "a group without a phase")
    gap <- setdiff(seq(2L, max(filled)), filled)
    if (length(gap)) refuse(gap[1L], "an empty phase before a later one")
    written <- character()
    for (column in seq(2L, max(filled))) {
      translated <- translate_cell(cells[[column]][row], outcome)
      if (!is.null(translated$error)) refuse(column, translated$error)
      if (length(translated$outcome)) {
        if (!is.null(used_outcome) && translated$outcome != used_outcome) {
          refuse(column, sprintf(
            "a second outcome, (%s) besides (%s): pkhsim has one outcome",
            translated$outcome, used_outcome))
        }
        used_outcome <- translated$outcome
      }
      written <- c(written, translated$text)
    }
    prefix <- paste0(group, ": ")
    widths <- nchar(written, type = "bytes")
    starts[[row]] <- c(1L, nchar(prefix, type = "bytes") + 1L +
                         cumsum(c(0L, widths[-length(widths)] + 3L)))
    lines[row] <- paste0(prefix, paste(written, collapse = " | "))
  }
  text <- paste0(paste(c(header, lines), collapse = "\n"), "\n")
  read <- .pkh_read_design(text, name)
  if (!read$ok) {
    line <- read$line - length(header)
    if (line < 1L) {
      stop(table_error(NA_integer_, NA_integer_, NA_character_, NA_character_,
                       NA_character_, paste0(read$message, " (in the design's ",
                                             "name or report)")))
    }
    column <- max(which(starts[[line]] <= read$column))
    stop(table_error(line, column, cells[[1L]][line], phases[column],
                     cells[[column]][line], read$message))
  }
  design_object(read, text = text, name = name, builtin = FALSE,
                file = NA_character_)
}

# One cell: its phase in pkhsim's notation, the outcome it names, or why it
# cannot be used.
translate_cell <- function(cell, outcomes) {
  used <- character()
  out <- character()
  for (trial in strsplit(cell, "/", fixed = TRUE)[[1L]]) {
    trial <- gsub("[[:space:]]", "", trial)
    parts <- regmatches(trial, regexec("^([0-9]*)(#?)(.*)$", trial))[[1L]]
    count <- parts[2L]
    stimuli <- regmatches(parts[4L], gregexpr("\\([^()]*\\)|.", parts[4L]))[[1L]]
    names <- sub("^\\((.*)\\)$", "\\1", stimuli)
    bad <- which(!grepl("^\\(.+\\)$|^[A-Za-z]$", stimuli))
    if (!nzchar(parts[4L]) || length(bad)) {
      return(list(error = sprintf("cannot read %s as a trial%s", sQuote(trial, FALSE),
                                  if (length(bad)) sprintf(" (at %s)", sQuote(stimuli[bad[1L]], FALSE)) else "")))
    }
    is_outcome <- names %in% outcomes
    if (sum(is_outcome) > 1L) {
      if (length(unique(names[is_outcome])) > 1L) {
        return(list(error = sprintf(
          "%s has two outcomes, (%s): pkhsim has one outcome",
          sQuote(trial, FALSE), paste(unique(names[is_outcome]), collapse = ") and (")))) 
      }
      return(list(error = sprintf("%s has the outcome twice", sQuote(trial, FALSE))))
    }
    if (all(is_outcome)) {
      return(list(error = sprintf(
        "%s presents the outcome alone: each trial needs a cue", sQuote(trial, FALSE))))
    }
    if (any(is_outcome)) {
      if (length(used) && names[is_outcome] != used) {
        return(list(error = sprintf(
          "two outcomes, (%s) and (%s): pkhsim has one outcome", used,
          names[is_outcome])))
      }
      used <- names[is_outcome]
    }
    out <- c(out, paste0(count, if (nzchar(parts[3L])) "?",
                         paste(cue_text(names[!is_outcome]), collapse = ""),
                         if (any(is_outcome)) "+" else "-"))
  }
  list(text = paste(out, collapse = "/"), outcome = used)
}

# Cues as pkhsim's notation writes them: a letter, or a name in parentheses.
cue_text <- function(cues) {
  ifelse(grepl("^[A-Za-z]$", cues), cues, paste0("(", cues, ")"))
}

table_error <- function(row, column, group, phase, cell, reason) {
  where <- if (is.na(row)) "the design" else
    sprintf("row %d (group %s), column %d (%s), %s", row, sQuote(group, FALSE),
            column, phase, dQuote(cell, FALSE))
  structure(class = c("pkh_design_error", "error", "condition"),
            list(message = paste0(where, ": ", reason), call = NULL,
                 line = as.integer(row), column = as.integer(column),
                 reason = reason, file = NA_character_, group = group,
                 phase = phase))
}
