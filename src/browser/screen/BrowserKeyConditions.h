#pragma once

// Whether the browser screen owns the keyboard: its key capture is on only while nothing else
// on screen takes keys. A pure decision; any thread.
struct BrowserKeyConditions {
    bool browserShown = true;        // the screen is in a shown window
    bool browserHidden = false;      // another screen covers it (OverlayStatus)
    bool searchFieldFocused = false; // typing goes to the search field
    bool revealRunning = false;      // a file is being revealed in the tree
    bool filterPanelOpen = false;
    bool metadataEditOpen = false;
    bool chordKeyPickerOpen = false;
    bool popUpShown = false;         // an application pop-up is on screen
    bool promptWaiting = false;      // the missing-items card has a prompt queued

    bool browserOwnsKeyboard() const
    {
        return browserShown && !browserHidden && !searchFieldFocused && !revealRunning && !filterPanelOpen
            && !metadataEditOpen && !chordKeyPickerOpen && !popUpShown && !promptWaiting;
    }
};
