#pragma once

// Measures shared by the screens, in logical pixels.
struct Layout {
    // Added to a measured text width by fittedFieldWidth.
    static constexpr double textFieldPadding = 4.0;
    // The widest an inline name field (collection or tag renaming) grows.
    static constexpr double nameFieldMaxWidth = 200.0;
    // Corner radius of pop-up cards and floating editor cards.
    static constexpr double popUpCornerRadius = 8.0;
    // Width and inner padding of the floating editor cards.
    static constexpr double popUpWidth = 260.0;
    static constexpr double popUpPadding = 10.0;
};
