// The session id the form program put in the page's query: the digits it begins with (the
// form program may repeat the id after a second '?').
function sessionId() {
  var id = parseInt(window.location.search.substring(1), 10);
  return isNaN(id) ? 0 : id;
}
// Every form carries the session id; every link of class "page" keeps it in its query.
function carrySession() {
  var id = sessionId();
  for (var i = 0; i < document.forms.length; i++) {
    if (document.forms[i].userid) document.forms[i].userid.value = id;
  }
  var links = document.getElementsByTagName('a');
  for (var j = 0; j < links.length; j++) {
    if (links[j].className == 'page') links[j].href = links[j].getAttribute('href') + '?' + id;
  }
}
window.onload = carrySession;
