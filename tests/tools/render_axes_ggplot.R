# Renders one ggplot2 chart for the axis-detection benchmark and writes its truth (see
# render_axes_charts.py, which calls this once per chart):
#   Rscript render_axes_ggplot.R OUT_BASE THEME KIND DPI XMIN XMAX YMIN YMAX LOGY
suppressPackageStartupMessages({ library(ggplot2); library(grid) })
a <- commandArgs(trailingOnly = TRUE)
out <- a[1]; theme_name <- a[2]; kind <- a[3]; dpi <- as.numeric(a[4])
xr <- as.numeric(a[5:6]); yr <- as.numeric(a[7:8]); logy <- a[9] == "1"
w <- 4; h <- 3
x <- seq(xr[1], xr[2], length.out = 201)
y <- switch(kind, negative = sin(x), decimals = 4 * x, offset = 1e6 + 45 * x, log = 10^(x * 0.8))
p <- ggplot(data.frame(x = x, y = y), aes(x, y)) + geom_line() +
  scale_x_continuous(limits = xr, expand = c(0, 0)) + labs(x = "time", y = "signal")
p <- p + if (logy) scale_y_log10(limits = yr, expand = c(0, 0)) else scale_y_continuous(limits = yr, expand = c(0, 0))
p <- p + switch(theme_name, gray = theme_gray(), bw = theme_bw(), classic = theme_classic(), minimal = theme_minimal())
png(paste0(out, ".png"), width = w * dpi, height = h * dpi, res = dpi, type = "cairo")
print(p)
# The panel's corners on the device, in pixels from the top left picture corner (pixel edges).
panel <- regmatches(capture.output(print(current.vpTree())), regexpr("panel[.][0-9-]+", capture.output(print(current.vpTree()))))[1]
seekViewport(panel)
lo <- deviceLoc(unit(0, "npc"), unit(0, "npc"), valueOnly = TRUE)
hi <- deviceLoc(unit(1, "npc"), unit(1, "npc"), valueOnly = TRUE)
built <- ggplot_build(p)
pp <- built$layout$panel_params[[1]]
invisible(dev.off())
px <- function(inch) inch * dpi
py <- function(inch) h * dpi - inch * dpi
num <- function(v) format(v, digits = 17)
ticks <- function(breaks, labels, range, lo_px, hi_px, log) {
  keep <- !is.na(breaks) & breaks >= min(range) & breaks <= max(range)
  vals <- if (log) 10^breaks[keep] else breaks[keep]
  pos <- lo_px + (breaks[keep] - range[1]) / (range[2] - range[1]) * (hi_px - lo_px)
  paste0("[", num(vals), ", ", num(pos), ", \"", labels[keep], "\"]", collapse = ", ")
}
xb <- pp$x$breaks; yb <- pp$y$breaks
xl <- pp$x$get_labels(); yl <- pp$y$get_labels()
xrange <- pp$x.range; yrange <- pp$y.range
axis <- function(scale, ends_v, range, lo_px, hi_px, breaks, labels, log) {
  sprintf("{\"scale\": \"%s\", \"ends\": [[%s, %s], [%s, %s]], \"ticks\": [%s]}", scale,
          num(ends_v[1]), num(lo_px), num(ends_v[2]), num(hi_px), ticks(breaks, labels, range, lo_px, hi_px, log))
}
json <- sprintf("{\"renderer\": \"ggplot2-%s\", \"dpi\": %d, \"kind\": \"%s\",\n \"x\": %s,\n \"y\": %s}\n", theme_name, dpi, kind,
                axis("linear", xr, xrange, px(lo$x), px(hi$x), xb, xl, FALSE),
                axis(if (logy) "log10" else "linear", yr, yrange, py(lo$y), py(hi$y), yb, yl, logy))
cat(json, file = paste0(out, ".json"))
