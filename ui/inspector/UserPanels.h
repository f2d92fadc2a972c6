#pragma once
// The user's own panels as the settings keep them (JSON in "userPanels").
#include <QColor>
#include <QStringList>

#include <vector>

struct UserPanel {
    QString name;
    QColor color;
    QStringList raw;  // section keys for RAW Edit, in order
    QStringList film; // section keys for Film Edit, in order
};

// Missing or bad JSON reads as no panels; missing fields as their defaults.
std::vector<UserPanel> loadUserPanels();
void saveUserPanels(const std::vector<UserPanel> &panels);
