// Helpers for the widget tests: scripted answers to the modal questions, test pictures, a main window.
#pragma once

#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Scale.h"
#include "platform/Prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>

// Answers the file and folder questions from queues and records every message.
class ScriptedPrompts : public Prompts {
public:
    struct Message {
        MessageType type;
        QString title, text;
    };
    struct FileAnswer {
        QString fileName;  // empty: the user cancels
        int filterIndex = 1;
    };
    std::deque<FileAnswer> files;
    std::deque<QString> folders;
    std::vector<Message> messages;
    QStringList proposedNames, startFolders;
    std::vector<int> startEntries;  // the type entry each open dialog started with

    ScriptedPrompts() { SetPrompts(this); }
    ~ScriptedPrompts() override { SetPrompts(nullptr); }

    bool OpenFile(QWidget*, const QString&, const QString& folder, const QString&, int& filterIndex,
                  QString& fileName) override {
        startFolders << folder;
        startEntries.push_back(filterIndex);
        return Next(filterIndex, fileName);
    }
    bool SaveFile(QWidget*, const QString&, const QString& folder, const QString&, const QString& proposedName,
                  QString& fileName) override {
        startFolders << folder;
        proposedNames << proposedName;
        int ignored = 1;
        return Next(ignored, fileName);
    }
    bool ChooseFolder(QWidget*, const QString&, const QString& folder, QString& chosen) override {
        startFolders << folder;
        if (folders.empty()) return false;
        chosen = folders.front();
        folders.pop_front();
        return !chosen.isEmpty();
    }
    void ShowMessage(QWidget*, MessageType type, const QString& title, const QString& text) override {
        messages.push_back({type, title, text});
    }
    QString LastMessage() const { return messages.empty() ? QString() : messages.back().text; }

private:
    bool Next(int& filterIndex, QString& fileName) {
        if (files.empty()) return false;
        const FileAnswer a = files.front();
        files.pop_front();
        if (a.fileName.isEmpty()) return false;
        fileName = a.fileName;
        filterIndex = a.filterIndex;
        return true;
    }
};

// Runs the deletions that closed dialogs asked for, and what they leave pending.
inline void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Closes whichever dialogs are open and lets them go, as any way of closing them would.
// The window title as the window manager shows it: Qt's "[*]" is a star while there are unsaved changes.
inline QString ShownTitle(const QWidget* w) {
    QString t = w->windowTitle();
    t.replace(QStringLiteral("[*]"), w->isWindowModified() ? QStringLiteral("*") : QString());
    return t;
}

inline void CloseDialogs() {
    if (Form3) Form3->close();
    if (Form2) Form2->close();
    FlushDeletes();
}

// Upright axes: X from the lower left to the lower right corner, Y from the lower left to the upper left.
inline void PickUprightAxes(Calibration& c) {
    c.xMinRef = {0.1, 0.9};
    c.xMaxRef = {0.9, 0.9};
    c.yMinRef = {0.1, 0.9};
    c.yMaxRef = {0.1, 0.1};
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
}

// A main window at its designed size, laid out, registered as Form1.
inline std::unique_ptr<TForm1> MakeMainWindow() {
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// A picture with a white background, a black frame and a red diagonal: easy to recognise anywhere.
inline QImage MakeTestPicture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::white);
    for (int x = 0; x < w; ++x) {
        img.setPixelColor(x, 0, Qt::black);
        img.setPixelColor(x, h - 1, Qt::black);
    }
    for (int y = 0; y < h; ++y) {
        img.setPixelColor(0, y, Qt::black);
        img.setPixelColor(w - 1, y, Qt::black);
    }
    return img;
}
