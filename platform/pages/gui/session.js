// The session id: the digits the page's query begins with, as the form program writes it (it
// may repeat the id after a second '?'). Pages whose query holds other fields take the id
// this browser tab kept from an earlier page.
function sessionId() {
  var id = parseInt(window.location.search.substring(1), 10);
  if (!isNaN(id)) {
    window.sessionStorage.setItem('userid', id);
    return id;
  }
  var kept = window.sessionStorage.getItem('userid');
  return kept ? parseInt(kept, 10) : 0;
}
// Every form carries the session id; every link of class "page" gets it as the first field
// of its query, as the web server's page gate asks.
function carrySession() {
  var id = sessionId();
  for (var i = 0; i < document.forms.length; i++) {
    if (document.forms[i].userid) document.forms[i].userid.value = id;
  }
  var links = document.getElementsByTagName('a');
  for (var j = 0; j < links.length; j++) {
    var href = links[j].getAttribute('href');
    if (links[j].className != 'page') continue;
    var q = href.indexOf('?');
    links[j].href = q < 0 ? href + '?' + id : href.substring(0, q + 1) + id + '&' + href.substring(q + 1);
  }
}
window.onload = carrySession;
