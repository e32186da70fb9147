// Product facts shown in more than one window: the About box and the main window's status bar.
#pragma once

#include <QString>

inline const QString kWebsiteUrl = QStringLiteral("https://plotsnare.example");
// The address as the status bar's 120-pixel link panel shows it.
inline const QString kWebsiteCaption = QStringLiteral("plotsnare.example");
// Short enough (at most 8 characters) for the status bar's 58-pixel bold credit panel.
inline const QString kCreditText = QStringLiteral("Orvel");
