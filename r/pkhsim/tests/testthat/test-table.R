blocking_table <- data.frame(
  group = c("Blocking", "Control"),
  pretraining = c("20A(US)", "20B(US)"),
  compound = c("10AX(US)", "10AX(US)"),
  test = c("1#X", "1#X"))

test_that("the blocking design written as a table runs as in pkhsim's notation", {
  from_table <- pkh_design_table(blocking_table, name = "Blocking",
                                 cues = c("A", "B", "X"), report = "AX")
  expect_identical(from_table$text, paste0(
    "design: Blocking\ncues: A B X\nreport: AX\n",
    "Blocking: 20A+ | 10AX+ | 1?X-\nControl: 20B+ | 10AX+ | 1?X-\n"))
  shipped <- pkh_design_shipped("blocking")
  a <- pkh_run(from_table, gamma = 0.1, beta_e = 0.1, beta_i = 0.1, seed = 7)
  b <- pkh_run(shipped, seed = 7)
  expect_identical(levels(a$cue), c("A", "B", "X", "AX"))
  # Without a cues line, in the order the table first presents them.
  expect_identical(pkh_design_table(blocking_table)$cues, c("A", "X", "B"))
  for (column in names(b)) {
    expect_identical(as.vector(a[[column]]), as.vector(b[[column]]))
  }
})

test_that("cells are translated trial type by trial type", {
  cells <- c("10A(US)/10AB" = "10A+/10AB-",
             "5(light)(US) / 2 (tone)A" = "5(light)+/2(tone)A-",
             "1#A" = "1?A-",
             "#A(US)" = "?A+",
             "3ab(US)" = "3ab+")
  for (cell in names(cells)) {
    design <- pkh_design_table(data.frame(g = "G", p = cell))
    expect_identical(design$text, paste0("design: Design\nG: ", cells[[cell]], "\n"))
  }
})

test_that("what pkhsim cannot run is refused with its cell", {
  refusals <- list(
    list(cells = c("20A(US)", "20B(food)"), row = 2L, column = 2L,
         reason = "a second outcome, (food) besides (US): pkhsim has one outcome"),
    list(cells = c("20A(US)/5B(US)(food)", "1B"), row = 1L, column = 2L,
         reason = "'5B(US)(food)' has two outcomes, (US) and (food): pkhsim has one outcome"),
    list(cells = c("1B", "20A(US)/5(US)"), row = 2L, column = 2L,
         reason = "'5(US)' presents the outcome alone: each trial needs a cue"),
    list(cells = c("20A(US)(US)", "1B"), row = 1L, column = 2L,
         reason = "'20A(US)(US)' has the outcome twice"),
    list(cells = c("20A%", "1B"), row = 1L, column = 2L,
         reason = "cannot read '20A%' as a trial (at '%')"),
    # From the design reader, told by its cell.
    list(cells = c("1B", "0A(US)"), row = 2L, column = 2L,
         reason = "a count must be at least 1"))
  for (refusal in refusals) {
    df <- data.frame(group = c("G1", "G2"), first = refusal$cells)
    error <- tryCatch(pkh_design_table(df, outcome = c("US", "food")),
                      pkh_design_error = identity)
    expect_s3_class(error, "pkh_design_error")
    expect_identical(c(error$line, error$column), c(refusal$row, refusal$column))
    expect_identical(error$reason, refusal$reason)
    expect_identical(error$phase, "first")
    expect_match(conditionMessage(error), refusal$cells[refusal$row], fixed = TRUE)
  }
  named <- tryCatch(pkh_design_table(data.frame(g = c("G", "Group 2"), p = c("1A", "2A(US)"),
                                                q = c("1B", "3B"))),
                    pkh_design_error = identity)
  expect_identical(c(named$line, named$column), c(2L, 1L))
  gap <- tryCatch(pkh_design_table(data.frame(g = "G", p = NA, q = "1A")),
                  pkh_design_error = identity)
  expect_identical(gap$reason, "an empty phase before a later one")
  short <- pkh_design_table(data.frame(g = c("G", "H"), p = c("1A", "2B"), q = c("1B(US)", "")))
  expect_identical(short$phases, c(2L, 1L))
})
