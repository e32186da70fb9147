// The distinct line colours of a picture, for "Find Colours": the colours of its strokes and symbols,
// with the page's background and the greys (black text, frame, grid) left out.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <vector>

struct ColourCluster {
    QColor colour;  // the commonest colour of the cluster (its strokes' body, not their blended edges)
    qint64 pixels;  // pixels of the area within the cluster
};

// Pixels nearer than this (Euclidean RGB) to a cluster's colour belong to it.
constexpr int kClusterDistance = 60;

// Colours of `area` (empty: the whole picture), commonest first. A pixel takes part when it is far
// from the background (the commonest colour) and not grey (its channels within a few levels of each
// other); clusters of fewer pixels than a short stroke holds, or under a fiftieth of the largest (the blends
// where strokes cross), are left out. Pictures of many millions of
// pixels are judged on rows spread evenly over them, the counts scaled up to the whole area.
std::vector<ColourCluster> FindColourClusters(const QImage& picture, const QRect& area = {});
