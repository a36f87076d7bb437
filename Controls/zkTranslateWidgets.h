#pragma once

// Translation of widget trees. Every text the walker rewrites keeps its English
// source on the widget (or item), so a tree can be translated again, into
// another language's translator, or back to English (a translator whose
// language is the base language gives every source back unchanged). A text that
// code has replaced since the last translation becomes the new source.

class QObject;
class TTranslate;

// Translates AComponent and everything below it with ATranslator, whatever its
// language: window titles, tool tips, label, button and edit texts, edit
// prompts, group-box titles, tab texts and tips, combo-box items, memo lines,
// list items, table and tree column headers, action and menu texts, ribbon
// group captions and the application's display name.
void TranslateWidgets(const TTranslate &ATranslator, QObject *AComponent);

// Makes TranslateWidgets the walker of TTranslate::Component and Form; called
// once at start-up.
void RegisterWidgetTranslator();

// Keeps the walker away from AObject and everything below it: widgets whose
// texts are data (a message, a stack trace) or mirror another widget's text.
void ExcludeFromTranslation(QObject *AObject);
