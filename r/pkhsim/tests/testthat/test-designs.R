test_that("shipped designs are listed and read", {
  shipped <- pkh_designs()
  expect_true(all(c("blocking", "kestrovane") %in% shipped$name))
  expect_identical(shipped$name, sort(shipped$name, method = "radix"))
  blocking <- pkh_design_shipped("blocking")
  expect_s3_class(blocking, "pkh_design")
  expect_identical(blocking$name, "Blocking")
  expect_identical(blocking$groups, c("Blocking", "Control"))
  expect_identical(blocking$cues, c("A", "B", "X"))
  expect_error(pkh_design_shipped("blockin"), "no shipped design 'blockin'")
  builtin <- pkh_design_builtin()
  expect_identical(builtin$groups, paste0("expt", 1:4))
  expect_output(print(blocking), "pkhsim design Blocking: 2 groups")
})

test_that("a design error tells its line and column as the runner does", {
  bad <- list(
    "G: 10A+ | 10AX",
    c("design: D", "G: 10A+", "G: 5B+"),
    c("cues: A B", "G: 10AC+"),
    c("# a comment", "", "H: 10A+ | test: 5X-"),
    "G: 10abc+")
  for (text in bad) {
    dir <- run_runner(c("--design", "bad.design", "--quiet", "--out", "."),
                      files = list(bad.design = text))
    said <- grep("bad.design:", attr(dir, "output"), value = TRUE)[1L]
    where <- regmatches(said, regexec("bad\\.design:([0-9]+):([0-9]+): (.*)$", said))[[1L]]
    error <- tryCatch(pkh_design(text), pkh_design_error = identity)
    expect_s3_class(error, "pkh_design_error")
    expect_identical(error$line, as.integer(where[2L]))
    expect_identical(error$column, as.integer(where[3L]))
    expect_identical(error$reason, where[4L])
    expect_match(conditionMessage(error),
                 sprintf("line %s, column %s: ", where[2L], where[3L]), fixed = TRUE)
    path <- file.path(dir, "bad.design")
    from_file <- tryCatch(pkh_design_file(path), pkh_design_error = identity)
    expect_identical(from_file$file, path)
    expect_identical(conditionMessage(from_file), paste0(path, ":", where[2L], ":",
                                                       where[3L], ": ", where[4L]))
  }
})

test_that("a design file is named after its file and read as written", {
  path <- tempfile(fileext = ".design")
  writeBin(charToRaw("G: 4A+ | 2?A-\r\nH: 4B+\r\n"), path)
  design <- pkh_design_file(path)
  expect_identical(design$name, sub("\\.design$", "", basename(path)))
  expect_identical(design$groups, c("G", "H"))
  writeBin(as.raw(c(0x47, 0x3a, 0x20, 0x00)), path)
  expect_error(pkh_design_file(path), class = "pkh_design_error")
  expect_error(pkh_design_file(tempfile()), "no design file")
})
