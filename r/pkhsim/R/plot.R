#' Plot a run's curves
#'
#' Draws each group's curves over the blocks, one panel per rule and group:
#' every cue's (and reported compound's) mean net strength, or every cue's
#' associability, with dotted lines where a phase ends. Base graphics.
#'
#' @param x What [pkh_run()] returned.
#' @param y Unused.
#' @param what `"v_net"` (the net strengths, with the compounds) or
#'   `"alpha"` (the associabilities).
#' @param cues The cues and compounds to draw; all by default.
#' @param legend Whether to draw a legend in each panel, in the corner its
#'   curves cross least.
#' @param ... Passed to [graphics::matplot()] (`lwd`, `ylim`, ...).
#' @return `x`, invisibly.
#' @examples
#' results <- pkh_run(pkh_design_shipped("blocking"), subjects = 10, seed = 7)
#' plot(results)
#' plot(results, what = "alpha", cues = c("A", "X"))
#' @export
plot.pkh_results <- function(x, y, what = c("v_net", "alpha"), cues = NULL,
                             legend = TRUE, ...) {
  what <- match.arg(what)
  shown <- if (is.null(cues)) levels(x$cue) else as.character(cues)
  unknown <- setdiff(shown, levels(x$cue))
  if (length(unknown)) {
    stop("no cue or compound ", paste(unknown, collapse = ", "),
         " in these results", call. = FALSE)
  }
  rows <- x[x$cue %in% shown & !is.na(x[[what]]), , drop = FALSE]
  panels <- unique(rows[, c("model", "experiment")])
  panels <- panels[order(panels$model, panels$experiment), , drop = FALSE]
  if (!nrow(panels)) stop("nothing to draw", call. = FALSE)
  colours <- grDevices::palette.colors(max(3L, length(shown)), "Okabe-Ito",
                                       recycle = TRUE)
  colours <- colours[c(2:length(colours), 1L)]
  names(colours) <- NULL
  n <- nrow(panels)
  columns <- ceiling(sqrt(n))
  old <- graphics::par(mfrow = c(ceiling(n / columns), columns),
                       mar = c(4, 4, 2.5, 1))
  on.exit(graphics::par(old))
  ylim <- range(rows[[what]][is.finite(rows[[what]])], 0, finite = TRUE)
  for (p in seq_len(n)) {
    here <- rows[rows$model == panels$model[p] &
                   rows$experiment == panels$experiment[p], , drop = FALSE]
    drawn <- intersect(shown, as.character(unique(here$cue)))
    blocks <- sort(unique(here$block))
    values <- vapply(drawn, function(cue) {
      one <- here[here$cue == cue, , drop = FALSE]
      one[[what]][match(blocks, one$block)]
    }, numeric(length(blocks)))
    values <- matrix(values, nrow = length(blocks))
    graphics::matplot(blocks, values, type = "l", lty = 1,
                      col = colours[match(drawn, shown)],
                      xlab = "block", ylab = what, ylim = ylim,
                      main = paste(panels$model[p], panels$experiment[p]), ...)
    ends <- tapply(here$block, here$phase, max)
    graphics::abline(v = ends[-length(ends)] + 0.5, lty = 3, col = "grey50")
    if (legend) {
      graphics::legend(emptiest_corner(blocks, values, ylim), legend = drawn,
                       lty = 1, bty = "n",
                       col = colours[match(drawn, shown)], cex = 0.8)
    }
  }
  invisible(x)
}

# The corner of a panel the curves cross least, for its legend: of the
# points within a box of 30 % of the panel's width and height at each
# corner, the fewest, the top left first when some are as few.
emptiest_corner <- function(blocks, values, ylim) {
  span <- function(range) if (range[2L] > range[1L]) range[2L] - range[1L] else 1
  x <- rep((blocks - min(blocks)) / span(range(blocks)), ncol(values))
  y <- (as.vector(values) - ylim[1L]) / span(ylim)
  shown <- is.finite(y)
  x <- x[shown]
  y <- y[shown]
  near <- c(topleft = sum(x < 0.3 & y > 0.7), topright = sum(x > 0.7 & y > 0.7),
            bottomleft = sum(x < 0.3 & y < 0.3),
            bottomright = sum(x > 0.7 & y < 0.3))
  names(near)[which.min(near)]
}
