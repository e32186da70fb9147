// The modal questions the program asks: files, folders and messages. The program talks to them through
// this interface so that tests can answer them; QtPrompts opens the real dialogs.
#pragma once

#include <QString>

class QWidget;

class Prompts {
public:
    enum class MessageType { Warning, Information, Error };

    virtual ~Prompts() = default;
    // Each returns false when the user cancels. filterIndex is 1-based, in and out.
    virtual bool OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                          int& filterIndex, QString& fileName) = 0;
    // Asks before an existing file is replaced. proposedName is a file name without folder.
    virtual bool SaveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                          const QString& proposedName, QString& fileName) = 0;
    virtual bool ChooseFolder(QWidget* parent, const QString& caption, const QString& folder, QString& chosen) = 0;
    // One OK button; returns when the user has confirmed.
    virtual void ShowMessage(QWidget* parent, MessageType type, const QString& title, const QString& text) = 0;
};

class QtPrompts : public Prompts {
public:
    bool OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                  int& filterIndex, QString& fileName) override;
    bool SaveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                  const QString& proposedName, QString& fileName) override;
    bool ChooseFolder(QWidget* parent, const QString& caption, const QString& folder, QString& chosen) override;
    void ShowMessage(QWidget* parent, MessageType type, const QString& title, const QString& text) override;
};

// The prompts in use; QtPrompts unless a test installed its own (pass nullptr to go back).
Prompts& CurrentPrompts();
void SetPrompts(Prompts* prompts);

// MessageDlg with one OK button: "Warning" for rejected input, "Information" for a refused command.
void MessageDlg(QWidget* parent, const QString& text, Prompts::MessageType type);
