// BControl: a view with a label, an int32 value and a message. Invoke()
// sends the control's message to its target; a control with no target of
// its own sends to its window (the target is set when it is attached).
// SetValue() changes the value and redraws, and sends nothing.
#ifndef CHIPLARK_KITS_CONTROL_H
#define CHIPLARK_KITS_CONTROL_H

#include <Invoker.h>
#include <View.h>

#include <string>

enum {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1,
};

class BControl : public BView, public BInvoker {
public:
    BControl(BRect frame, const char *name, const char *label, BMessage *message, uint32 resizingMode, uint32 flags);
    virtual ~BControl();

    virtual void AttachedToWindow();
    virtual void SetLabel(const char *label);
    const char *Label() const { return fLabel.c_str(); }
    virtual void SetValue(int32 value);
    int32 Value() const { return fValue; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    virtual status_t Invoke(BMessage *message = NULL);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void KeyDown(const char *bytes, int32 numBytes);

protected:
    // What a completed click (press and release inside) does; the base
    // invokes. Check boxes toggle first, radio buttons turn on.
    virtual void Clicked();
    // Grows the frame's height to the label font's need when it is shorter
    // (a bottom of 0 leaves the height to the control).
    void FitHeight(float needed);
    bool IsTracking() const { return fTracking; }
    void SetValueNoUpdate(int32 value) { fValue = value; }

private:
    std::string fLabel;
    int32 fValue;
    bool fEnabled;
    bool fTracking;
};

#endif
