// The sample panel: it makes a document with two layers in the host, reads them back, listens for a
// host event and writes each step to its log (the console, which the host keeps in its log folder).
"use strict";

var descriptor = _halvyn.ib.descriptor;
var currentDocument = { _ref: "document", _enum: "ordinal", _value: "targetEnum" };
var currentLayer = { _ref: "layer", _enum: "ordinal", _value: "targetEnum" };

function log(text) {
  console.log(text);
}

// Every answer of the host comes to a callback whose first argument is the error (undefined on
// success); a failed step ends the sample with one line naming the step.
function failed(step, err) {
  log("step failed: " + step + ": " + err.message + " (error " + err.number + ")");
}

// Plays commands in order and hands their result descriptors to next.
function play(step, commands, next) {
  descriptor.batchPlay(commands, { synchronous: true }, function (err, results, errors) {
    if (err) return failed(step, err);
    for (var i = 0; i < errors.length; ++i) {
      if (errors[i]) return failed(step, errors[i]);
    }
    next(results);
  });
}

function get(step, reference, next) {
  descriptor.get(reference, {}, function (err, result) {
    if (err) return failed(step, err);
    next(result);
  });
}

function makeDocument() {
  play("make a document", [
    { name: "make", descriptor: { null: { _ref: "document" }, new: { _obj: "document", name: "Halvyn sample" } } }
  ], function (results) {
    log("made document \"Halvyn sample\" (id " + results[0].documentID + ")");
    makeLayers();
  });
}

function makeLayers() {
  function layer(name) {
    return { name: "make", descriptor: { null: { _ref: "layer" }, new: { _obj: "layer", name: name } } };
  }
  play("make two layers", [layer("Background"), layer("Sketch")], function (results) {
    log("made layers \"Background\" (id " + results[0].layerID + ") and \"Sketch\" (id " + results[1].layerID + ")");
    readBack();
  });
}

function readBack() {
  get("read the document", { _ref: [currentDocument] }, function (doc) {
    get("read the current layer", { _ref: [currentLayer, currentDocument] }, function (layer) {
      log("read back document \"" + doc.name + "\" with " + doc.numberOfLayers + " layers, current layer \"" +
          layer.name + "\"");
      if (doc.name !== "Halvyn sample" || doc.numberOfLayers !== 2 || layer.name !== "Sketch") {
        return log("step failed: read back: the host does not hold what the panel made");
      }
      listen();
    });
  });
}

// The host calls the notifier once with the answer to the subscription, then once per event.
function listen() {
  var subscribed = false;
  _halvyn.setNotifier(_halvyn.notifierGroup.IMBRAST, { events: ["select"] }, function (err, kind, info) {
    if (err) return failed("listen for host events", err);
    if (!subscribed) {
      subscribed = true;
      return log("waiting for host event 'select'");
    }
    log("host event '" + kind + "': " + JSON.stringify(info));
    get("read the current layer", { _ref: [currentLayer, currentDocument] }, function (layer) {
      log("the user selected layer \"" + layer.name + "\"");
      log("sample done");
    });
  });
}

// Clicks the host's input routing gives the page (in the panel's coordinates).
document.addEventListener("click", function (e) {
  log("clicked at " + e.clientX + "," + e.clientY);
});

log("panel loaded: _halvyn " + [_halvyn.version.major, _halvyn.version.minor, _halvyn.version.patch].join("."));
makeDocument();
