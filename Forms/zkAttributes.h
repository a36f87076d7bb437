#pragma once

// Class attributes of form classes: a form class declares them as static members
// and its constructor applies what they say.

// The smallest size the form may take.
struct ConstraintsAttribute
{
    int FMinWidth = 0;
    int FMinHeight = 0;

    constexpr ConstraintsAttribute(int AMinWidth, int AMinHeight) : FMinWidth(AMinWidth), FMinHeight(AMinHeight) {}
};

// Marks the application's main form.
struct HookMainFormAttribute
{};
