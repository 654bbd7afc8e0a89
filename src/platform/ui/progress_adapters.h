// Qt widgets as the progress bar and status line of a load or save in progress.
#pragma once
#include <QLabel>
#include <QProgressBar>

#include "platform/ui/progress_control.h"

class CQtProgressBar : public IProgressControl {
public:
    explicit CQtProgressBar(QProgressBar* bar) : m_bar(bar) {}
    void SetRange(int low, int high) override {
        if (m_bar)
            m_bar->setRange(low, high);
    }
    void SetPos(int pos) override {
        if (m_bar)
            m_bar->setValue(pos);
    }

private:
    QProgressBar* m_bar;
};

class CQtStatusText : public IStatusWindow {
public:
    explicit CQtStatusText(QLabel* label) : m_label(label) {}
    void SetWindowText(const CString& text) override {
        if (m_label)
            m_label->setText(QString::fromLocal8Bit(text.GetString()));
    }

private:
    QLabel* m_label;
};
