#include "axes/ProposalJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonValue AxisJson(const AxisProposal& axis) {
    if (!axis.proposed) return QJsonValue(QJsonValue::Null);
    QJsonObject o;
    o.insert(QStringLiteral("scale"),
             axis.scale == AxisScale::Log10 ? QStringLiteral("log10") : QStringLiteral("linear"));
    QJsonArray ticks, labels;
    for (const ProposedTick& t : axis.ticks) {
        ticks.append(QJsonArray{t.px, t.py, t.value});
        labels.append(t.label);
    }
    o.insert(QStringLiteral("ticks"), ticks);
    o.insert(QStringLiteral("residual"), axis.residual);
    o.insert(QStringLiteral("confidence"), axis.confidence);
    o.insert(QStringLiteral("labels"), labels);
    if (!axis.offsetText.isEmpty()) o.insert(QStringLiteral("offset"), axis.offsetText);
    return o;
}

}  // namespace

QByteArray ProposalJson(const AxesProposal& proposal) {
    QJsonObject root;
    root.insert(QStringLiteral("x"), AxisJson(proposal.x));
    root.insert(QStringLiteral("y"), AxisJson(proposal.y));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
