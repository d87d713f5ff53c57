/*
 * The _halvyn scripting interface of Halvyn web panels.
 *
 * Copyright (c) Vantrel. All rights reserved. This script is part of Vantrel Halvyn Helper and is provided
 * to panels that run inside Imbrast; it may not be redistributed apart from the program.
 *
 * Every function below is a thin wrapper around one native function of the helper: it passes its
 * parameters unchanged and in order, and returns what the native returns. Arguments are checked by the
 * helper and by the plug-in command of the same name, which also applies the documented defaults.
 *
 * Asynchronous functions return a task ID (an integer unique within the render process) and take a
 * completion callback as their last parameter, called later as callback(err, results...). err is
 * undefined on success (an error whose "number" is 0 also means success); otherwise it is an Error
 * with "number" (one of _halvyn.errorCodes) and "message". A callback is not called when the page
 * reloads before the request completes or when the host shuts down.
 */
var _halvyn;
if (!_halvyn) _halvyn = {};
if (!_halvyn.notifierOptions) _halvyn.notifierOptions = {};
if (!_halvyn.ib) _halvyn.ib = {};
if (!_halvyn.ib.descriptor) _halvyn.ib.descriptor = {};
if (!_halvyn.ib.ui) _halvyn.ib.ui = {};
if (!_halvyn.os) _halvyn.os = {};
if (!_halvyn.os.clipboard) _halvyn.os.clipboard = {};
if (!_halvyn.os.keyboardFocus) _halvyn.os.keyboardFocus = {};
if (!_halvyn.window) _halvyn.window = {};
if (!_halvyn.qrv) _halvyn.qrv = {};
if (!_halvyn._debug) _halvyn._debug = {};

(function () {
  // A read-only property whose every read asks the helper afresh; assignments change nothing.
  function defineReadOnly(target, name, getter) {
    try {
      Object.defineProperty(target, name, { get: getter, enumerable: true, configurable: false });
    } catch (e) {
      // Already defined by an earlier run of this script in the same context.
    }
  }

  /**
   * The runtime version: {major, minor, patch}, each -1 when the plug-in never sent it. The major number
   * changes when compatibility breaks, the minor when features are added, the patch otherwise.
   */
  defineReadOnly(_halvyn, "version", function () {
    native function ksGetVersion();
    return ksGetVersion();
  });

  /** The panel's feature flags from its manifest.json; undefined until the plug-in has sent them. */
  defineReadOnly(_halvyn, "feature_flags", function () {
    native function ksGetFeatureFlags();
    return ksGetFeatureFlags();
  });

  /** The scale factor of the host's user interface; -1 when unknown. */
  defineReadOnly(_halvyn.ib.ui, "scaleFactor", function () {
    native function ibUiGetScaleFactorProp();
    return ibUiGetScaleFactorProp();
  });
})();

// ---------------------------------------------------------------------------------------------------
// Runtime, errors and notifiers
// ---------------------------------------------------------------------------------------------------

/** Error numbers of err.number. */
_halvyn.errorCodes = {
  /** Success (usually err is undefined instead). */
  NO_ERROR: 0,
  /** Some error occurred. */
  UNKNOWN_ERROR: 1,
  /** The request could not be sent to the host process. */
  CANT_DISPATCH_MESSAGE_TO_HOST: 101,
  /** General argument error; the message may say more. */
  ARGUMENT_ERROR: 1000,
  /** The required callback is missing; it must be the last argument. */
  MISSING_NOTIFIER: 1001,
  /** The host rejected the request, for example because it is in a modal state. */
  REQUEST_REJECTED: 1002,
  /** Converting a value between the script, the helper and the host's descriptors failed. */
  CONVERSION_ERROR: 1050,
  /** The host did not recognise the native function. */
  UNKNOWN_FUNCTION_ERROR: 1051,
  /** An error in the host's suite layer; the message may say more. */
  FERNWICK_ERROR: 1100,
  /** A message was dispatched while another one was being dispatched. */
  REENTRANCY_ERROR: 1500
};

/**
 * Notifier groups of _halvyn.setNotifier. At most one notifier is installed per group and panel; a page
 * should install only the groups it needs.
 *   IMBRAST      host events; options {events: [name | {event, universal}]}; notifier(err, kind, info)
 *   OS           operating-system and window events (_halvyn.os.notifierKind); notifier(err, kind, info)
 *   MENU         selections in menus of _halvyn.ib.ui.installMenu; notifier(err, menuCommand, info)
 *   INTERACTION  host interaction states; options {notificationKind: bits of
 *                _halvyn.notifierOptions.interaction}; notifier(err, type, info)
 *   TOUCH        touch events of the panel (no mouse events are synthesised from touches meanwhile)
 *   DIRECT       messages from a direct handler inside the host
 */
_halvyn.notifierGroup = {
  IMBRAST: "notifierGroupImbrast",
  OS: "notifierGroupOS",
  MENU: "notifierGroupMenu",
  INTERACTION: "notifierGroupInteraction",
  TOUCH: "notifierGroupTouch",
  DIRECT: "notifierGroupDirect"
};

/** Bits of the "notificationKind" option of the INTERACTION group. */
_halvyn.notifierOptions.interaction = {
  /** Progress reports ("progress": title, phase start/update/finish, completion 0-100). */
  PROGRESS: 1,
  /** Error messages ("error": text). */
  ERROR: 2,
  /** Modal options dialogs of some tools ("options": message). */
  OPTIONS: 4,
  /** Context menus of the document view (info.location {x, y}). */
  CONTEXT: 8,
  /** User interactions such as "interactiveResizeBegin" and "interactiveResizeEnd". */
  USER: 16
};

/**
 * Installs the notifier of a group, or removes it when callback is undefined. The callback is first
 * called once with err alone (the answer to the registration), then once per notification.
 * @param {string} notifierGroup one of _halvyn.notifierGroup
 * @param {object} options the group's options (see _halvyn.notifierGroup)
 * @param {function} [callback] the notifier
 */
_halvyn.setNotifier = function setNotifier(notifierGroup, options, callback) {
  native function ksSetNotifier();
  return ksSetNotifier(notifierGroup, options, callback);
};

/**
 * Sends a notification to a group, usually a custom group that another page listens to.
 * @param {string} notifierGroup the group
 * @param {string} notification the notification's name
 * @param {object} notificationInfo its data: an object (empty when there is none), never undefined or null
 * @param {object} options not read
 * @param {function} callback callback(err)
 */
_halvyn.sendNotification = function sendNotification(notifierGroup, notification, notificationInfo, options, callback) {
  native function ksSendNotification();
  return ksSendNotification(notifierGroup, notification, notificationInfo, options, callback);
};

/**
 * Reads a runtime property, a number of seconds: "ui.tooltip.delay.coldToHot", "ui.tooltip.delay.hotToHot",
 * "ui.tooltip.delay.hotToCold" or "ui.tooltip.delay.autoHide".
 * @param {string} propertyName the property
 * @param {object} options must be an object; not read
 * @param {function} callback callback(err, propertyValue)
 */
_halvyn.getPropertyValue = function getPropertyValue(propertyName, options, callback) {
  native function ksGetPropertyValue();
  return ksGetPropertyValue(propertyName, options, callback);
};

/**
 * Sets a runtime property (see getPropertyValue); negative numbers are refused.
 * @param {string} propertyName the property
 * @param {number} propertyValue seconds
 * @param {object} options must be an object; not read
 * @param {function} callback callback(err)
 */
_halvyn.setPropertyValue = function setPropertyValue(propertyName, propertyValue, options, callback) {
  native function ksSetPropertyValue();
  return ksSetPropertyValue(propertyName, propertyValue, options, callback);
};

/**
 * Ends the panel's session after an unrecoverable error and returns the user to the host's default
 * experience.
 * @param {object} options {message: alert shown after the panel is hidden, forceDestroy: destroy the
 *     browser session even when the settings keep it alive (default false)}
 * @param {function} callback callback(err)
 */
_halvyn.abort = function abort(options, callback) {
  native function ksAbort();
  return ksAbort(options, callback);
};

/**
 * Opens a URL in the system's default web browser.
 * @param {string} url the address
 * @param {function} callback callback(err)
 */
_halvyn.openURLInDefaultBrowser = function openURLInDefaultBrowser(url, callback) {
  native function ksOpenURLInDefaultBrowser();
  return ksOpenURLInDefaultBrowser(url, callback);
};

// Development aids.

/** The remote debugging port, at once (0 when unknown). */
_halvyn._debug.getRemoteDebuggingPort = function getRemoteDebuggingPort() {
  native function ksDebugGetRemoteDebuggingPort();
  return ksDebugGetRemoteDebuggingPort();
};

/**
 * Shows or hides the developer tools.
 * @param {boolean} doShow true to show
 * @param {function} callback callback(err)
 */
_halvyn._debug.showHideDevTools = function showHideDevTools(doShow, callback) {
  native function ksShowDevTools();
  return ksShowDevTools(doShow, callback);
};

/**
 * Calls batch play with the notifier as its only argument, so that the notifier receives an argument
 * error (1000).
 * @param {function} notifier callback(err)
 */
_halvyn._debug.forcePlayArgumentFailure = function forcePlayArgumentFailure(notifier) {
  native function ibDescBatchPlay();
  return ibDescBatchPlay(notifier);
};

/**
 * Converts a descriptor and a reference to host action descriptors and back.
 * @param {object} descriptor an action descriptor object
 * @param {object} reference an action reference object
 * @param {function} callback callback(err, descriptor, reference)
 */
_halvyn._debug.descriptorIdentity = function descriptorIdentity(descriptor, reference, callback) {
  native function ibDebugDescIdentity();
  return ibDebugDescIdentity(descriptor, reference, callback);
};

/** Throws the exception "Unhandled exception caught in RendererSide::V8Handler::Execute". */
_halvyn._debug.testNativeDispatcherException = function testNativeDispatcherException() {
  native function ksDebugTestExecuteException();
  return ksDebugTestExecuteException();
};

/**
 * Turns the browser's debugging context menu on (true) or off.
 * @param {boolean} value on or off
 * @param {function} callback callback(err)
 */
_halvyn._debug.enableDebugContextMenu = function enableDebugContextMenu(value, callback) {
  native function ksDebugEnableDebugContextMenu();
  return ksDebugEnableDebugContextMenu(value, callback);
};

/** A callback for trying things out: logs the results, or the error, with console.log. */
_halvyn._debug.printResult = function printResult() {
  if (arguments.length === 0) throw "Malformed callback notification. Missing 'err' argument";
  var err = arguments[0];
  if (err === undefined || err.number == 0) {
    for (var i = 1; i < arguments.length; ++i) {
      console.log("Argument #" + i + ": " + JSON.stringify(arguments[i]));
    }
  } else {
    console.log("Error: " + JSON.stringify(err));
  }
};

// ---------------------------------------------------------------------------------------------------
// The host: tools, menu commands, queued commands, previews, usage logging, preferences
// ---------------------------------------------------------------------------------------------------

/** Batch option "interactionMode". */
_halvyn.ib.descriptor.interactionMode = {
  /** Show a dialog only when parameters are missing or an error occurs. */
  DONT_DISPLAY: 1,
  /** Show the command's dialog, filled from the descriptor. */
  DISPLAY: 2,
  /** Never show a dialog. */
  SILENT: 3
};

/** Host widget kinds, a bit set. */
_halvyn.ib.ui.widgetTypes = {
  TOOLBAR: 1,
  CONTROLBAR: 2,
  PALETTE: 4,
  DOCUMENT: 8,
  APPLICATIONBAR: 16,
  DOCUMENT_TABS: 32,
  ALL: 63
};

/** Where pointer events go when no rule of the pointer policy decides. */
_halvyn.ib.ui.pointerPropagationMode = {
  /** To the host where the panel's pixel alpha is 0, else to the panel. */
  PROPAGATE_BY_ALPHA: 0,
  /** Always to the host. */
  PROPAGATE_TO_IMBRAST: 1,
  /** Always to the panel. */
  PROPAGATE_TO_BROWSER: 2,
  /** As PROPAGATE_BY_ALPHA; a mouse move sent to the host is reported as "externalMouseMove". */
  PROPAGATE_BY_ALPHA_AND_NOTIFY: 3,
  // Older names.
  ALPHA_PROPAGATE: 0,
  ALWAYS_PROPAGATE: 1,
  NEVER_PROPAGATE: 2,
  ALPHA_PROPAGATE_WITH_NOTIFY: 3
};

/** Where keyboard events go when no rule of the keyboard policy decides. */
_halvyn.ib.ui.keyboardPropagationMode = {
  /** To the panel when it has keyboard focus. */
  PROPAGATE_BY_FOCUS: 0,
  PROPAGATE_TO_IMBRAST: 1,
  PROPAGATE_TO_BROWSER: 2,
  // Older names.
  FOCUS_PROPAGATE: 0,
  ALWAYS_PROPAGATE: 1,
  NEVER_PROPAGATE: 2
};

/** The "action" of a propagation rule. */
_halvyn.ib.ui.policyAction = {
  PROPAGATE_BY_ALPHA: 0,
  PROPAGATE_BY_FOCUS: 0,
  PROPAGATE_TO_IMBRAST: 1,
  PROPAGATE_TO_BROWSER: 2,
  // Older names.
  DEFAULT_PROPAGATE: 0,
  ALWAYS_PROPAGATE: 1,
  NEVER_PROPAGATE: 2,
  ALPHA_PROPAGATE: 0,
  FOCUS_PROPAGATE: 0
};

/** Over-scrolling of the host's document views. */
_halvyn.ib.ui.overscrollMode = {
  NORMAL_OVERSCROLL: 0,
  ALWAYS_OVERSCROLL: 1,
  NEVER_OVERSCROLL: 2
};

/** Marks a menu item as a well-known system action that must also work in system dialogs. */
_halvyn.ib.ui.commandKind = {
  USER_DEFINED: 0,
  CUT: 1,
  COPY: 2,
  PASTE: 3,
  SELECT_ALL: 4,
  UNDO: 5,
  REDO: 6,
  DELETE: 7,
  HIDE_APPLICATION: 8,
  HIDE_OTHER_APPLICATIONS: 9,
  HIDE_SHOW_ALL_APPLICATIONS: 10
};

/** Information on the host's current tool. @param {function} callback callback(err, info) */
_halvyn.ib.getActiveTool = function getActiveTool(callback) {
  native function ibGetActiveTool();
  return ibGetActiveTool(callback);
};

/**
 * Commits or cancels the current modal tool edit.
 * @param {boolean} doCommit true commits, false cancels
 * @param {function} callback callback(err)
 */
_halvyn.ib.endModalToolState = function endModalToolState(doCommit, callback) {
  native function ibEndModalToolState();
  return ibEndModalToolState(doCommit, callback);
};

/**
 * Performs a host menu command.
 * @param {object} options {commandId, waitForCompletion}
 * @param {function} callback callback(err, available)
 */
_halvyn.ib.performMenuCommand = function performMenuCommand(options, callback) {
  native function ibPerformMenuCommand();
  return ibPerformMenuCommand(options, callback);
};

/**
 * Runs the commands waiting in the host's command queue.
 * @param {object} options {invalidateMenus}
 * @param {function} callback callback(err)
 */
_halvyn.ib.processQueuedCommands = function processQueuedCommands(options, callback) {
  native function ibProcessQueuedCommands();
  return ibProcessQueuedCommands(options, callback);
};

/**
 * An encoded preview image of a document.
 * @param {object} options the preview's document and size
 * @param {function} callback callback(err, preview)
 */
_halvyn.ib.createDocumentPreview = function createDocumentPreview(options, callback) {
  native function ibCreateDocumentPreview();
  return ibCreateDocumentPreview(options, callback);
};

/**
 * Logs one usage event.
 * @param {object} options {category, subcategory, event}
 * @param {function} callback callback(err)
 */
_halvyn.ib.logLumetricEvent = function logLumetricEvent(options, callback) {
  native function ibLogLumetricEvent();
  return ibLogLumetricEvent(options, callback);
};

/**
 * Logs a usage data group.
 * @param {object} datagroup the data
 * @param {object} options the group's options
 * @param {function} callback callback(err)
 */
_halvyn.ib.logLumetricDataGroup = function logLumetricDataGroup(datagroup, options, callback) {
  native function ibLogLumetricDataGroup();
  return ibLogLumetricDataGroup(datagroup, options, callback);
};

/**
 * Reads the panel's preferences.
 * @param {object} options the read's options
 * @param {function} callback callback(err, value)
 */
_halvyn.ib.readPreferences = function readPreferences(options, callback) {
  native function ibReadPreferences();
  return ibReadPreferences(options, callback);
};

/**
 * Writes the panel's preferences.
 * @param {*} value the preferences
 * @param {object} options the write's options
 * @param {function} callback callback(err)
 */
_halvyn.ib.writePreferences = function writePreferences(value, options, callback) {
  native function ibWritePreferences();
  return ibWritePreferences(value, options, callback);
};

/**
 * Plays a list of host commands (action descriptors).
 * @param {object[]} commands the descriptors
 * @param {object} options batch options (interactionMode and others)
 * @param {function} callback callback(err, descriptors, errors): one result and one error per command
 */
_halvyn.ib.descriptor.batchPlay = function batchPlay(commands, options, callback) {
  native function ibDescBatchPlay();
  return ibDescBatchPlay(commands, options, callback);
};

/**
 * A get request for an action reference (several values at once with "_multiGetRef").
 * @param {object} reference the reference
 * @param {object} options the request's options
 * @param {function} callback callback(err, descriptor)
 */
_halvyn.ib.descriptor.get = function get(reference, options, callback) {
  native function ibDescGet();
  return ibDescGet(reference, options, callback);
};

/**
 * A named message with an action-descriptor object to a designated handler inside the host.
 * @param {string} name the message's name
 * @param {object} args the descriptor object
 * @param {object} options the message's options
 * @param {function} callback callback(err, descriptor)
 */
_halvyn.ib.descriptor.sendDirectMessage = function sendDirectMessage(name, args, options, callback) {
  native function ibDescMessage();
  return ibDescMessage(name, args, options, callback);
};

/**
 * Shows or hides the host UI of the given widget kinds.
 * @param {number} widgetTypes bits of _halvyn.ib.ui.widgetTypes
 * @param {boolean} visibility show or hide
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setWidgetTypeVisibility = function setWidgetTypeVisibility(widgetTypes, visibility, callback) {
  native function ibUiSetWidgetTypeVisibility();
  return ibUiSetWidgetTypeVisibility(widgetTypes, visibility, callback);
};

/**
 * Shows a temporary identifying highlight of a target area.
 * @param {object} target the area
 * @param {object} options the highlight's options
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.performIdentify = function performIdentify(target, options, callback) {
  native function ibUiPerformIdentify();
  return ibUiPerformIdentify(target, options, callback);
};

/**
 * Sets the pointer mode used when no pointer rule matches.
 * @param {object} mode {defaultMode: a pointerPropagationMode value}
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setPointerPropagationMode = function setPointerPropagationMode(mode, callback) {
  native function ibUiSetPointerPropagationMode();
  return ibUiSetPointerPropagationMode(mode, callback);
};

/** The pointer mode. @param {function} callback callback(err, mode) */
_halvyn.ib.ui.getPointerPropagationMode = function getPointerPropagationMode(callback) {
  native function ibUiGetPointerPropagationMode();
  return ibUiGetPointerPropagationMode(callback);
};

/**
 * Replaces the pointer rules.
 * @param {object} options {policyList: rules with eventKind, modifiers, area, action}
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setPointerEventPropagationPolicy = function setPointerEventPropagationPolicy(options, callback) {
  native function ibUiSetPointerEventPropagationPolicy();
  return ibUiSetPointerEventPropagationPolicy(options, callback);
};

/**
 * Sets the keyboard mode used when no keyboard rule matches.
 * @param {object} mode {defaultMode: a keyboardPropagationMode value}
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setKeyboardPropagationMode = function setKeyboardPropagationMode(mode, callback) {
  native function ibUiSetKeyboardPropagationMode();
  return ibUiSetKeyboardPropagationMode(mode, callback);
};

/** The keyboard mode. @param {function} callback callback(err, mode) */
_halvyn.ib.ui.getKeyboardPropagationMode = function getKeyboardPropagationMode(callback) {
  native function ibUiGetKeyboardPropagationMode();
  return ibUiGetKeyboardPropagationMode(callback);
};

/**
 * Replaces the keyboard rules.
 * @param {object} options {policyList: rules with eventKind, modifiers, keyChar or keyCode, action}
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setKeyboardEventPropagationPolicy = function setKeyboardEventPropagationPolicy(options, callback) {
  native function ibUiSetKeyboardEventPropagationPolicy();
  return ibUiSetKeyboardEventPropagationPolicy(options, callback);
};

/**
 * Sets over-scrolling of the host's document views.
 * @param {object} mode {mode: an overscrollMode value}
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setOverscrollMode = function setOverscrollMode(mode, callback) {
  native function ibUiSetOverscrollMode();
  return ibUiSetOverscrollMode(mode, callback);
};

/** The over-scroll mode. @param {function} callback callback(err, mode) */
_halvyn.ib.ui.getOverscrollMode = function getOverscrollMode(callback) {
  native function ibUiGetOverscrollMode();
  return ibUiGetOverscrollMode(callback);
};

/**
 * Suppresses (true) the host's scrollbars.
 * @param {boolean} value suppress or not
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setSuppressScrollbars = function setSuppressScrollbars(value, callback) {
  native function ibUiSetSuppressScrollbars();
  return ibUiSetSuppressScrollbars(value, callback);
};

/** Whether the scrollbars are suppressed. @param {function} callback callback(err, value) */
_halvyn.ib.ui.getSuppressScrollbars = function getSuppressScrollbars(callback) {
  native function ibUiGetSuppressScrollbars();
  return ibUiGetSuppressScrollbars(callback);
};

/**
 * Suppresses (true) the host's target paths.
 * @param {boolean} value suppress or not
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setSuppressTargetPaths = function setSuppressTargetPaths(value, callback) {
  native function ibUiSetSuppressTargetPaths();
  return ibUiSetSuppressTargetPaths(value, callback);
};

/** Whether the target paths are suppressed. @param {function} callback callback(err, value) */
_halvyn.ib.ui.getSuppressTargetPaths = function getSuppressTargetPaths(callback) {
  native function ibUiGetSuppressTargetPaths();
  return ibUiGetSuppressTargetPaths(callback);
};

/**
 * Sets the space on each side of the panel's area that counts as opaque.
 * @param {object} options {offset: {left, top, right, bottom}}
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.setOverlayOffsets = function setOverlayOffsets(options, callback) {
  native function ibUiSetOverlayOffsets();
  return ibUiSetOverlayOffsets(options, callback);
};

/** The current overlay offsets. @param {function} callback callback(err, offsets) */
_halvyn.ib.ui.getOverlayOffsets = function getOverlayOffsets(callback) {
  native function ibUiGetOverlayOffsets();
  return ibUiGetOverlayOffsets(callback);
};

/** Starts editing with the current modal tool. @param {function} callback callback(err) */
_halvyn.ib.ui.startEditWithCurrentModalTool = function startEditWithCurrentModalTool(callback) {
  native function ibUiStartEditWithCurrentModalTool();
  return ibUiStartEditWithCurrentModalTool(callback);
};

/**
 * Installs a menu bar; selections arrive in the MENU notifier group.
 * @param {object} options the installation's options
 * @param {object} menuDescription the menus and their items
 * @param {function} callback callback(err)
 */
_halvyn.ib.ui.installMenu = function installMenu(options, menuDescription, callback) {
  native function ibUiInstallMenu();
  return ibUiInstallMenu(options, menuDescription, callback);
};

// ---------------------------------------------------------------------------------------------------
// The operating system, the panel's window and identity
// ---------------------------------------------------------------------------------------------------

/** Input-event kinds. */
_halvyn.os.eventKind = {
  LEFT_MOUSE_DOWN: 1,
  KEY_DOWN: 2,
  KEY_UP: 3,
  FLAGS_CHANGED: 4,
  MOUSE_WHEEL: 5,
  MOUSE_MOVE: 6,
  RIGHT_MOUSE_DOWN: 7
};

/** Modifier keys, a bit set; as a rule filter it must equal the current modifiers exactly. */
_halvyn.os.eventModifiers = {
  NONE: 0,
  SHIFT: 1,
  CONTROL: 2,
  ALT: 4,
  /** Another operating system's key; not produced here. */
  COMMAND: 8
};

/** Virtual-key codes; as a rule filter they must match exactly. */
_halvyn.os.eventKeyCode = {
  NONE: 0,
  BACKSPACE: 8,
  TAB: 9,
  ENTER: 13,
  ESCAPE: 27,
  PAGE_UP: 33,
  PAGE_DOWN: 34,
  END: 35,
  HOME: 36,
  ARROW_LEFT: 37,
  ARROW_UP: 38,
  ARROW_RIGHT: 39,
  ARROW_DOWN: 40,
  INSERT: 45,
  DELETE: 46,
  WIN_LEFT: 91,
  WIN_RIGHT: 92,
  WIN_MENU: 93,
  KEY_F1: 112,
  KEY_F2: 113,
  KEY_F3: 114,
  KEY_F4: 115,
  KEY_F5: 116,
  KEY_F6: 117,
  KEY_F7: 118,
  KEY_F8: 119,
  KEY_F9: 120,
  KEY_F10: 121,
  KEY_F11: 122,
  KEY_F12: 123
};

/**
 * Operating-system notifications, in the group "notifierGroupOS" ("touch" in "notifierGroupTouch").
 * Locations are [x, y] relative to the panel's top-left corner.
 */
_halvyn.os.notifierKind = {
  /** The panel's mouse capture was taken away before the mouse-up. */
  MOUSE_CAPTURE_LOST: "mouseCaptureLost",
  /** The host showed or hid the panel ({becameVisible}). */
  VISIBILITY_CHANGED: "visibilityChanged",
  /** The host came to the foreground or went to the background ({becameActive}). */
  ACTIVATION_CHANGED: "activationChanged",
  /** The panel gained or lost keyboard focus ({isActive}). */
  KEYBOARDFOCUS_CHANGED: "keyboardFocusChanged",
  /** A mouse move went to the host ({eventKind, modifiers, location}). */
  EXTERNAL_MOUSE_MOVE: "externalMouseMove",
  /** A left mouse-down went to the host ({eventKind, modifiers, clickCount, location, target}). */
  EXTERNAL_MOUSE_DOWN: "externalMouseDown",
  /** A right mouse-down went to the host. */
  EXTERNAL_RMOUSE_DOWN: "externalRMouseDown",
  /** A wheel event went to the host ({eventKind, modifiers, location}). */
  EXTERNAL_MOUSE_WHEEL: "externalMouseWheel",
  /** A keyboard rule routed a key event to the panel ({eventKind, modifiers, keyCode}). */
  EXTERNAL_KEYEVENT: "externalKeyEvent",
  /** A touch event ({kind, id, phase, time, xScaleFactor, yScaleFactor, touches}). */
  TOUCH: "touch",
  /** A convertible device switched between laptop and tablet use ({convertibleSlateMode}). */
  CONVERTIBLE_SLATE_MODE_CHANGED: "convertibleSlateModeChanged",
  /** The display configuration changed. */
  DISPLAY_CONFIGURATION_CHANGED: "displayConfigurationChanged"
};

/** Standard folders of getStandardFolderPath. */
_halvyn.os.folderKind = {
  USER_APPLICATION_SUPPORT: "UserApplicationSupport",
  USER_HOME: "UserHome"
};

/**
 * Posts a synthetic pointer or keyboard event.
 * @param {object} eventInfo {eventKind, location, modifiers, keyCode}
 * @param {object} options the event's options
 * @param {function} callback callback(err)
 */
_halvyn.os.postEvent = function postEvent(eventInfo, options, callback) {
  native function osPostEvent();
  return osPostEvent(eventInfo, options, callback);
};

/**
 * Reads the clipboard in the first present format of options.formats ("string" is Unicode text).
 * @param {object} options {formats}
 * @param {function} callback callback(err, {format, data})
 */
_halvyn.os.clipboard.read = function read(options, callback) {
  native function osClipboardRead();
  return osClipboardRead(options, callback);
};

/**
 * Replaces the clipboard's contents.
 * @param {object} options {format, data}
 * @param {function} callback callback(err)
 */
_halvyn.os.clipboard.write = function write(options, callback) {
  native function osClipboardWrite();
  return osClipboardWrite(options, callback);
};

/**
 * Shows a tooltip, or hides it when the label is missing or empty.
 * @param {object} options {label}
 * @param {function} callback callback(err)
 */
_halvyn.os.setTooltip = function setTooltip(options, callback) {
  native function osSetTooltip();
  return osSetTooltip(options, callback);
};

/**
 * Makes the system update the cursor.
 * @param {object} options not read
 * @param {function} callback callback(err)
 */
_halvyn.os.resetCursor = function resetCursor(options, callback) {
  native function osResetCursor();
  return osResetCursor(options, callback);
};

/**
 * The hardware cursor position relative to the panel, [x, y], divided by the scale factor and rounded
 * down when that is not 1. Synchronous.
 * @param {object} options not read
 */
_halvyn.os.getMouseLocation = function getMouseLocation(options) {
  native function osGetMouseLocation();
  return osGetMouseLocation(options);
};

/**
 * A temporary file path.
 * @param {object} options {name: base name}
 * @param {function} callback callback(err, {path})
 */
_halvyn.os.getTempFilename = function getTempFilename(options, callback) {
  native function osGetTempFilename();
  return osGetTempFilename(options, callback);
};

/**
 * Writes a file.
 * @param {object} options {filePath, contents, format: "utf8" or "binary" (base64 text)}
 * @param {function} callback callback(err)
 */
_halvyn.os.writeFile = function writeFile(options, callback) {
  native function osWriteFile();
  return osWriteFile(options, callback);
};

/**
 * Reads a file.
 * @param {object} options {filePath, format: "utf8" or "binary"}
 * @param {function} callback callback(err, {contents})
 */
_halvyn.os.readFile = function readFile(options, callback) {
  native function osReadFile();
  return osReadFile(options, callback);
};

/**
 * The path of a standard folder.
 * @param {object} options {kind: a folderKind value}
 * @param {function} callback callback(err, {path})
 */
_halvyn.os.getStandardFolderPath = function getStandardFolderPath(options, callback) {
  native function osGetStandardFolderPath();
  return osGetStandardFolderPath(options, callback);
};

/**
 * The sharing services for a format.
 * @param {object} options the format
 * @param {function} callback callback(err, services)
 */
_halvyn.os.getSharingServices = function getSharingServices(options, callback) {
  native function sharingGetServices();
  return sharingGetServices(options, callback);
};

/**
 * Shares a document image through a service.
 * @param {object} options {serviceTitle, subject and the preview's keys}
 * @param {function} callback callback(err)
 */
_halvyn.os.shareData = function shareData(options, callback) {
  native function sharingShareData();
  return sharingShareData(options, callback);
};

/**
 * Asks for keyboard focus for the panel.
 * @param {object} options the request's options
 * @param {function} callback callback(err)
 */
_halvyn.os.keyboardFocus.acquire = function acquire(options, callback) {
  native function osKeyboardFocusAcquire();
  return osKeyboardFocusAcquire(options, callback);
};

/**
 * Gives keyboard focus back to the host.
 * @param {object} options the request's options
 * @param {function} callback callback(err)
 */
_halvyn.os.keyboardFocus.release = function release(options, callback) {
  native function osKeyboardFocusRelease();
  return osKeyboardFocusRelease(options, callback);
};

/**
 * Whether the panel has keyboard focus.
 * @param {object} options not read
 * @param {function} callback callback(err, isActive)
 */
_halvyn.os.keyboardFocus.isActive = function isActive(options, callback) {
  native function osKeyboardFocusIsActive();
  return osKeyboardFocusIsActive(options, callback);
};

/**
 * One record per attached display.
 * @param {object} options {physicalResolution: add the resolution}
 * @param {function} callback callback(err, displays)
 */
_halvyn.os.getDisplayConfiguration = function getDisplayConfiguration(options, callback) {
  native function osGetDisplayConfiguration();
  return osGetDisplayConfiguration(options, callback);
};

/** Whether a convertible device is used as a tablet. @param {function} callback callback(err, mode) */
_halvyn.os.isConvertibleSlateMode = function isConvertibleSlateMode(callback) {
  native function osIsConvertibleSlateMode();
  return osIsConvertibleSlateMode(callback);
};

/**
 * How the panel is drawn.
 * @param {object} options not read
 * @param {function} callback callback(err, {renderMode: "osr" or "direct"})
 */
_halvyn.window.getRenderMode = function getRenderMode(options, callback) {
  native function windowGetRenderMode();
  return windowGetRenderMode(options, callback);
};

/**
 * Whether the panel is visible.
 * @param {object} options not read
 * @param {function} callback callback(err, visibility)
 */
_halvyn.window.getVisibility = function getVisibility(options, callback) {
  native function windowGetVisibility();
  return windowGetVisibility(options, callback);
};

/**
 * Shows or hides the panel.
 * @param {boolean} visibility show or hide
 * @param {object} options {clearSurface}
 * @param {function} callback callback(err)
 */
_halvyn.window.setVisibility = function setVisibility(visibility, options, callback) {
  native function windowSetVisibility();
  return windowSetVisibility(visibility, options, callback);
};

/**
 * The panel's bounds.
 * @param {object} options not read
 * @param {function} callback callback(err, {bounds: owner-relative, logical; globalBounds: screen pixels})
 */
_halvyn.window.getBounds = function getBounds(options, callback) {
  native function windowGetBounds();
  return windowGetBounds(options, callback);
};

/**
 * Moves the panel.
 * @param {object} info {bounds} or {globalBounds}
 * @param {object} options the move's options
 * @param {function} callback callback(err)
 */
_halvyn.window.setBounds = function setBounds(info, options, callback) {
  native function windowSetBounds();
  return windowSetBounds(info, options, callback);
};

/** The older name of setBounds. */
_halvyn.window.changeBounds = function changeBounds(info, options, callback) {
  native function windowSetBounds();
  console.log("using deprecated function changeBounds(), please use setBounds()");
  return windowSetBounds(info, options, callback);
};

/**
 * Cloaks rectangles of the panel.
 * @param {object} info {list, debug, enable, disable}
 * @param {object} options the request's options
 * @param {function} callback callback(err)
 */
_halvyn.window.setOverlayCloaking = function setOverlayCloaking(info, options, callback) {
  native function windowSetOverlayCloaking();
  return windowSetOverlayCloaking(info, options, callback);
};

/**
 * Flushes the browser engine's file caches.
 * @param {object} options the request's options
 * @param {function} callback callback(err)
 */
_halvyn.window.flushFileCache = function flushFileCache(options, callback) {
  native function windowFlushFileCache();
  return windowFlushFileCache(options, callback);
};

/**
 * An access token of the identity service.
 * @param {object} options {client, accessToken: the token the page already holds}
 * @param {function} callback callback(err, {accessToken})
 */
_halvyn.qrv.getAccessToken = function getAccessToken(options, callback) {
  native function qrvGetAccessToken();
  return qrvGetAccessToken(options, callback);
};
