# The runner, pkhsim-cli, whose files are what the package's numbers must
# equal: named by PKHSIM_CLI; the tests that need it are skipped without.
runner <- function() {
  cli <- Sys.getenv("PKHSIM_CLI")
  if (!nzchar(cli)) skip("PKHSIM_CLI does not name pkhsim-cli")
  cli
}

# Runs the runner with `args` in a fresh folder and returns the folder.
run_runner <- function(args, files = list()) {
  cli <- runner()
  dir <- tempfile("runner-")
  dir.create(dir)
  for (name in names(files)) writeLines(files[[name]], file.path(dir, name))
  old <- setwd(dir)
  on.exit(setwd(old))
  # A runtime folder of its own for the runner's pictures, which the
  # picture library would otherwise make in the temporary folder, left
  # behind.
  runtime <- file.path(dir, ".runtime")
  dir.create(runtime, mode = "0700")
  output <- suppressWarnings(system2(cli, args, stdout = TRUE, stderr = TRUE,
                                     env = c("LC_ALL=C",
                                             paste0("XDG_RUNTIME_DIR=", runtime))))
  attr(dir, "output") <- output
  attr(dir, "status") <- attr(output, "status")
  dir
}

# A CSV of the runner's read as the frame's columns are typed: factors as
# their labels, every number at full precision.
read_runner_csv <- function(path, like) {
  types <- vapply(like, function(column) {
    if (is.factor(column)) "character" else class(column)[1L]
  }, "")
  read.csv(path, colClasses = types, na.strings = "")
}

# Every column of `frame` identical() to the runner's CSV at `path`.
expect_runner_table <- function(frame, path) {
  csv <- read_runner_csv(path, frame)
  expect_identical(names(frame), names(csv))
  expect_identical(nrow(frame), nrow(csv))
  for (name in names(csv)) {
    column <- frame[[name]]
    if (is.factor(column)) column <- as.character(column)
    expect_identical(column, csv[[name]], label = paste("column", name))
  }
}

# The files of two folders, byte for byte: all of them, or those named.
expect_same_files <- function(dir, expected_dir, names = NULL) {
  expected <- sort(if (is.null(names)) list.files(expected_dir) else names)
  expect_identical(sort(list.files(dir)), expected)
  for (name in expected) {
    same <- identical(readBin(file.path(dir, name), "raw", 1e8),
                      readBin(file.path(expected_dir, name), "raw", 1e8))
    expect_true(same, label = paste(name, "byte for byte"))
  }
}
